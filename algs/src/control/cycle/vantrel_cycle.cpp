/*
 * Exports the kernel's start-up and per-cycle entry points. vantrel_init stores the record and
 * host interface, and vantrel_init_params copies a parameter block and runs the set-up. Only after
 * that does vantrel_run classify commands, run the motion cycle and time its stages.
 */
#include "algs/src/control/cycle/vantrel_cycle.h"

#include <cstring>

#include "algs/src/common/kernel/algs_logs.h"
#include "algs/src/common/kernel/axes_group.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/robot_moving.h"
#include "algs/src/control/command/command_intake.h"
#include "algs/src/control/cycle/robot_setup.h"
#include "algs/src/control/cycle/run_scara.h"

namespace {

constexpr std::int32_t kOverrunUs = 1499;
bool gParamsLoaded = false;

}  // namespace

bool VantrelParamsLoaded() { return gParamsLoaded; }

extern "C" void vantrel_init(AxesGroupRef* axesGroup, core_interface* itf) {
  robotAxesGroup = axesGroup;
  gp_core_interface_inst = itf;
  AlgsLogs::Instance().Open();
  CommandInit();
}

extern "C" void vantrel_set_log_at(KernelLogAtFn logAt) { SetKernelLogAt(logAt); }

extern "C" void vantrel_init_params(const void* block) {
  if (block == nullptr) return;
  std::memcpy(gScaraParams, block, sizeof gScaraParams);
  InitialSCARA(robotAxesGroup);
  // Set only after the set-up returns, so vantrel_run stays idle until a block has been fully
  // applied.
  gParamsLoaded = true;
}

extern "C" void vantrel_run(void) {
  // The host must not cycle before the first parameter load; a wrong host
  // gets a cycle that does nothing rather than a crash.
  if (!gParamsLoaded || robotAxesGroup == nullptr) return;
  CycleStartNow();
  ++gSystick;
  ClassifyAllCmd();
  RunSCARA(robotAxesGroup);
  StampStage(kStageStampCount - 1);
  TimeStatistics();
  // When the last stage stamp exceeds 1499, every stage's time is logged.
  if (elapsed[kStageStampCount - 1] > kOverrunUs) {
    KernelLog("elapsed ERR_ALGS_TIMEOUT\r\n");
    for (int i = 0; i < kStageStampCount; ++i) KernelLog("elapsed[%d] %ld\r\n", i, static_cast<long>(elapsed[i]));
  }
  // The stamps are cleared so the next cycle's overrun check starts afresh.
  std::memset(elapsed, 0, sizeof elapsed);
}
