// The entry points the PLC runtime calls. None takes a lock of its own; the
// sub-processes serialise their own work.
#include <sys/time.h>

#include <cstdio>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/quillon.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/data_call_ids.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "lib/zelor_export.h"

namespace {

// The data sub-process's monitor call runs on the first RTSStartRobot call and then on every
// tenth.
constexpr int kDataEvery = 10;
constexpr double kSlowCallMs = 1000.0;

}  // namespace

extern "C" {

// init runs before UpdateEStopAcc, which reads p as the AxesGroupRef, and UpdateEStopAcc's result
// becomes this entry point's return value.
ZELOR_EXPORT int RTSCreateParameter(void* p) {
  Quillon::instance().init(p);
  return RobotStates::Instance().UpdateEStopAcc(static_cast<AxesGroupRef*>(p));
}

ZELOR_EXPORT int RTSStartRobot(void* p) {
  static int counter = 0;
  timeval begin{};
  gettimeofday(&begin, nullptr);
  SubProcessFactory& factory = subProcessFactory();
  // Trace: calls 1, 11, 21 and so on take this branch. After the tenth call counter is 10, which
  // exceeds 9; counter == 0 only covers the very first call.
  if (counter == 0 || counter > kDataEvery - 1) {
    counter = 0;
    factory.interCall(ISubProcess::DATA, data_calls::kMonitor, p, nullptr, nullptr);
  }
  ++counter;
  kernel_images::loop(p);
  timeval end{};
  gettimeofday(&end, nullptr);
  // For example, begin and end 1 s and 250000 µs apart give 1250.0 ms, which reaches the 1000 ms
  // report threshold.
  const double ms =
      static_cast<double>((end.tv_sec - begin.tv_sec) * 1000000L + (end.tv_usec - begin.tv_usec)) / 1000.0;
  if (ms >= kSlowCallMs) std::printf("*************======RTSStartRobot:%f\n", ms);
  return 0;
}

ZELOR_EXPORT int RTSPlcUpdateDO(unsigned char* out) {
  // updateDO works on out before GetOutputIOStatus reads it.
  kernel_images::updateDO(out);
  RobotStates::Instance().GetOutputIOStatus(out);
  return 0;
}

ZELOR_EXPORT int RTSPlcUpdateDI(unsigned char* in) {
  // HandleSimulateIOInput runs on in before the kernel image and the input status read it.
  RobotStates::Instance().HandleSimulateIOInput(in);
  kernel_images::updateDI(in);
  RobotStates::Instance().GetInputIOStatus(in);
  return 0;
}

ZELOR_EXPORT int RTSRobotCmd(void* p) {
  RobotStates::Instance().UpdateStatus(p);
  return 0;
}

ZELOR_EXPORT int RTSReleaseRobot(void) {
  Quillon::instance().deinit();
  return 0;
}

}  // extern "C"
