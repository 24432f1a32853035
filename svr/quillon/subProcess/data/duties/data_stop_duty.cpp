// The stop duty: the remote emergency-stop request, the host's stop input, the
// pendant jog's deadman and the queue of a program whose interpreter failed,
// on a thread of their own.
// Nothing a route or a client does holds it: it takes no lock that is held
// across I/O, only the kernel's packet mailbox (bounded exchanges) and the
// short locks of the alarm set and the data server's texts.
#include <chrono>
#include <thread>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/router/lua_end.h"
#include "modules/remote_control/remote_ctl.h"
#include "lib/common/thread/relaxed_field.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/lua/lua_sub_process.h"

namespace {

using zelor::common::thread::relaxed::load;

constexpr int kRemoteEStopAlarm = 85;
// A stop is acted on within one period of its request.
constexpr auto kStopDutyPeriod = std::chrono::milliseconds(20);
constexpr auto kReadyPoll = std::chrono::milliseconds(10);
// A request the dead interpreter left on its way is served within this long;
// the queue is cleared once more after it.
constexpr auto kLateRequestsServed = std::chrono::milliseconds(200);

}  // namespace

void DataSubProcess::stopDutyLoop() {
  // As the 200 ms duty did: first once the event loop's set-up (the
  // kernel's thresholds) is done.
  while (loopRun_.load() && !serverReady_.load()) std::this_thread::sleep_for(kReadyPoll);
  auto next = std::chrono::steady_clock::now();
  while (loopRun_.load()) {
    remoteStopInputDuty();
    emergencyStopRequestDuty();
    stopInputDuty();
    pendantJogDeadmanDuty();
    failedScriptDuty();
    stopInputsDuty();
    // The levels the owner reads change without telling it.
    safety_.publish();
    next += kStopDutyPeriod;
    const auto now = std::chrono::steady_clock::now();
    // A late pass starts the next period from now rather than catching up.
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
}

// The remote emergency-stop request: the kernel's stop first, then the
// switch. The word is cleared only when all of it is done, so that the
// requester knows when the stop was taken.
void DataSubProcess::emergencyStopRequestDuty() {
  robotMap& map = robotMap::instance();
  if (map.loadWord(robot_map::kEStopRequest) == 0) return;
  safety_.noteStopTaken();
  DATA_LOG(kInfo, " isRequestEmergencyStop true");
  setAlarm(kRemoteEStopAlarm);
  emergencyStop();
  if (stopInput_.load() == 0) {
    DATA_LOG(kInfo, " statusData.emergencyStopNeedSet : 0");
    // Best effort: alarm 85 holds the robot until it is cleared; a forced
    // stop the kernel kept is logged.
    static_cast<void>(clearEmergencyStop());
  }
  UpdateEnable(0);
  switchState_ = kSwitchDisabled;
  map.storeWord(robot_map::kIsDisabled, 1);
  if (Packet* p = alloc_SetControlType(kControlManual)) {
    freePluginPacket(p);
  } else {
    DATA_LOG(kError, "alloc_SetControlType(controlType_manual) error");
  }
  controlType_ = kControlManual;
  // Held from here by the alarm, before the request word is let go.
  map.storeWord(robot_map::kEStopRequest, 0);
  safety_.publish();
}

// The remote stop input reads pressed but its stop is not raised (the input
// was pressed before its channel was configured, or its alarm was cleared
// on a road that did not look at it): it is raised as its edge would.
void DataSubProcess::remoteStopInputDuty() {
  if (!remoteCtl::instance().emergencyInputPressed()) return;
  {
    std::lock_guard<std::mutex> lock(alarmMutex_);
    if (alarms_.count(kRemoteEStopAlarm) != 0) return;
  }
  robotMap& map = robotMap::instance();
  if (map.loadWord(robot_map::kEStopRequest) != 0) return;
  DATA_LOG(kInfo, "remote emergency-stop input pressed without its alarm: stop raised");
  map.storeWord(robot_map::kEStopRequest, 1);
}

// The host's stop input, once per change. While the host asserts it, the
// emergency-stop word says so too, as the pendant's stop does: the text
// commands that must not run under an emergency stop see it there.
void DataSubProcess::stopInputDuty() {
  const bool hostStop = hostStopInput();
  if (hostStop != hostStopSeen_) {
    hostStopSeen_ = hostStop;
    if (hostStop) safety_.noteStopTaken();
    safety_.publish();
  }
  if (stopInput_.load() != 0) {
    if (stopHandled_.load() != 0) return;
    safety_.noteStopTaken();
    emergencyStop();
    stopHandled_ = 1;
    switchState_ = kSwitchDisabled;
    switchChanged_ = 1;
    robotMap::instance().storeWord(robot_map::kIsDisabled, 1);
    DATA_LOG(kInfo, "Check stop io changed");
    return;
  }
  if (releaseHandled_.load() != 0) return;
  // A release the kernel did not take is tried again on the next tick.
  if (!clearEmergencyStop()) return;
  releaseHandled_ = 1;
  DATA_LOG(kInfo, "Check stop io changed");
}

// The inputs read as stops or safety inputs now, for the owner: the remote
// emergency-stop input and the external stop and safe-pause inputs.
void DataSubProcess::stopInputsDuty() {
  const auto index = [](int number) { return number >= 1 ? number - 1 : -1; };
  st_extEstop& ext = jsonReader.extEstop;
  safety_.setStopInputs({remoteCtl::instance().stopDigitalInput(), index(load(ext.userStop1)),
                         index(load(ext.userStop2)), index(load(ext.safeStop1)), index(load(ext.safeStop2))});
}

// The router tells how an interpreter ended with its run status; the status
// frame is taken here too, so that a held event loop does not hold it back.
void DataSubProcess::failedScriptDuty() {
  if (secondClearAt_ && std::chrono::steady_clock::now() >= *secondClearAt_) {
    secondClearAt_.reset();
    // Best effort: the second of two clears after a failed end, each logged
    // when it was not taken.
    static_cast<void>(done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
  }
  const auto* lua = dynamic_cast<const LuaSubProcess*>(subProcessFactory().getInterface(LUA));
  if (lua == nullptr) return;
  lua_calls::runStatus();
  const std::uint64_t ends = lua->endsReported();
  if (ends == luaEndsSeen_) return;
  luaEndsSeen_ = ends;
  const zelor::modules::router::LuaEnd end = lua->lastEnd();
  if (!end.failed()) return;
  // The queue stays stopped under the alarm: ClearError() starts it again.
  scriptFailedEnd(zelor::modules::router::DescribeEnd(end));
  secondClearAt_ = std::chrono::steady_clock::now() + kLateRequestsServed;
}
