// The data sub-process's side of the panel routes' needs (panel_needs.h).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace {
constexpr int kScriptStopped = 0;
}  // namespace

void DataSubProcess::setSwitchState(int state) { switchState_ = state; }

bool DataSubProcess::stopInput() const { return stopInput_.load() != 0; }

void DataSubProcess::noteSwitchChanged() { switchChanged_ = 1; }

bool DataSubProcess::simulatedAxis(int k) const { return simulatedAxis_[k].load() != 0; }

void DataSubProcess::setSimulatedAxis(int k, bool on) { simulatedAxis_[k] = on ? 1 : 0; }

bool DataSubProcess::hostStopInput() const {
  AxesGroupRef* record = robotData_.load();
  if (record == nullptr) return false;
  return std::atomic_ref<std::uint8_t>(record->m_StopInput).load() == kStopInputAsserted;
}

// Best effort: the stop holds in the data server (the stop word and the
// enable gate) whatever the kernel took; each lost command is logged.
void DataSubProcess::emergencyStop() {
  lua_calls::stopProgram();
  static_cast<void>(done(*this, alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kEStop, {0}, 0}, 0),
                         "alloc_SetExterAxisCmd(cmd) error"));
  if (RobotStates::Instance().GetPCMode() == 0) {
    static_cast<void>(done(*this, alloc_SetQueuedCmdHardStopExec(), "alloc_SetQueuedCmdHardStopExec() error"));
    // The program has been stopped above: nothing says it runs.
    setLastDebuggerCommand("stop");
    robotMap::instance().storeWord(robot_map::kScriptStatus, kScriptStopped);
    // A stop ends drag teaching, here as on the other way.
    leaveDragMode();
    return;
  }
  DATA_LOG(kInfo, "emergency stop!");
  DATA_LOG(kInfo, "drageMode : {}, controlMode : {}", dragMode_.load(), switchState_.load());
  static_cast<void>(done(*this, alloc_SetQueuedCmdForceStopExec(true), "alloc_SetQueuedCmdForceStopExec(true) error"));
  setLastDebuggerCommand("stop");
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kScriptStatus, kScriptStopped);
  leaveDragMode();
  setProjectName("");
}

bool DataSubProcess::clearEmergencyStop() {
  if (RobotStates::Instance().GetPCMode() == 0) return true;
  return done(*this, alloc_SetQueuedCmdForceStopExec(false), "alloc_SetQueuedCmdForceStopExec(false) error");
}
