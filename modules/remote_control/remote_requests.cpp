/*
 * Work of the main remote-control thread. Every 4 ms pass takes the request words the input
 * channels set and turns each into a handshake on the shared status memory: it writes a request
 * word, then polls until the data server changes it. Stop is handled first, then start, pause,
 * continue and clear error. Every wait checks keepRunning, so a ReInit ends a pass early. The
 * status preconditions of each request are checked before its word is written, and a refused
 * request is only logged.
 */
#include <atomic>
#include <cstring>
#include <string>

#include "lib/common/ipc/emergency_stop_state.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/thread/zelor_sleep.h"
#include "modules/module_log.h"
#include "modules/remote_control/remote_ctl.h"

namespace {

constexpr long kMs = 1000;
constexpr long kPollUs = 10 * kMs;
constexpr int kEnablePolls = 1500;

// Script-status word to text: 0 stopped, 1 running, 2 suspend; any other value gets a placeholder.
const char* scriptStateText(std::int32_t state) {
  switch (state) {
    case 0: return "stopped";
    case 1: return "running";
    case 2: return "suspend";
    default: return "null...";
  }
}

// A text area of the status memory, read within its bound.
std::string readText(std::size_t offset, std::size_t size) {
  const char* area = robotMap::instance().entry() + offset;
  // strnlen bounds the read, so an area with no terminator yields at most size characters.
  return std::string(area, strnlen(area, size));
}

std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }
void setWord(std::size_t offset, std::int32_t value) { robotMap::instance().storeWord(offset, value); }

// The request word's value when the main loop acts on it, then 0.
bool takeRequest(std::int32_t& request, std::int32_t& last, bool onEveryValue) {
  // Acts when the word is nonzero and either onEveryValue is set or the value differs from last.
  // Example: request 1 and last 0 act, the word becomes 0 and last becomes 0. If a channel writes
  // 1 between the store and the reload, last becomes 1, and that 1 is then ignored while it stays,
  // except where onEveryValue is set.
  const std::int32_t value = __atomic_load_n(&request, __ATOMIC_RELAXED);
  const bool act = value != 0 && (onEveryValue || value != last);
  if (act) __atomic_store_n(&request, 0, __ATOMIC_RELAXED);
  last = __atomic_load_n(&request, __ATOMIC_RELAXED);
  return act;
}

}  // namespace

bool remoteCtl::waitWhile(unsigned generation, const std::function<bool()>& busy, const char* text) {
  // polls counts 10 ms sleeps, so the text's argument is whole seconds, logged once per second.
  // There is no timeout; the only early exit is a failed keepRunning.
  for (long polls = 0; busy();) {
    if (!keepRunning(generation)) return false;
    ZelorSleep::zelor_usleep(kPollUs);
    if (++polls % 100 == 0) MODULE_LOG(kInfo, text, polls / 100);
  }
  return true;
}

void remoteCtl::RemoteControlMainProcess(remoteCtl* self, unsigned generation) {
  ZelorSleep::zelor_usleep(100 * kMs);
  MODULE_LOG(kInfo, "begin loop ...");
  // The loop also ends as soon as the remote-mode word turns 0.
  while (self->keepRunning(generation) && word(robot_map::kRemoteMode) != 0) {
    self->mainPass(generation);
    ZelorSleep::zelor_usleep(4 * kMs);
  }
  MODULE_LOG(kInfo, "exit ...");
  self->mainInLoop_ = false;
}

void remoteCtl::mainPass(unsigned generation) {
  // keepRunning is rechecked after each handler that waits, since a ReInit may have cut its wait
  // short. requestPause never waits, so no check follows it.
  if (takeRequest(inIsRequestScriptStop, last_inIsRequestScriptStop, false)) requestStop(generation);
  if (!keepRunning(generation)) return;
  if (takeRequest(inIsRequestScriptRun, last_inIsRequestScriptRun, false)) requestStart(generation);
  if (!keepRunning(generation)) return;
  if (takeRequest(inIsRequestScriptPause, last_inIsRequestScriptPause, false)) requestPause();
  if (takeRequest(inIsRequestScriptContinue, last_inIsRequestScriptContinue, false)) requestContinue(generation);
  if (!keepRunning(generation)) return;
  // Clear error acts on every nonzero value, not only on a change.
  if (takeRequest(inIsRequestRobotClearErr, last_inIsRequestRobotClearErr, true)) requestClearError(generation);
}

void remoteCtl::requestStop(unsigned generation) {
  MODULE_LOG(kInfo, " request to stop script ...... ");
  // Asks for the script stop and queue clear together, then waits until the data server moves the
  // stop word off 1.
  setWord(robot_map::kStopRequest, 1);
  setWord(robot_map::kStopClearQueueRequest, 1);
  if (!waitWhile(generation, [] { return word(robot_map::kStopRequest) == 1; }, "waiting script stop ... {} sec")) {
    return;
  }
  MODULE_LOG(kInfo, "exit RequestScriptStop ...");
}

void remoteCtl::requestStart(unsigned generation) {
  const std::int32_t safeRun = word(robot_map::kSafeRun);
  const std::int32_t safeSuspend = word(robot_map::kSafeSuspend);
  const std::int32_t emergency = robot_map::stopHolds(robotMap::instance()) ? 1 : 0;
  const std::int32_t isErr = word(robot_map::kIsErr);
  const std::int32_t isWarn = word(robot_map::kIsWarn);
  // A start is refused if safe-run is 0, safe-suspend is set, the emergency stop holds, or an
  // error or warning is set.
  if (safeRun == 0 || safeSuspend != 0 || emergency != 0 || isErr != 0 || isWarn != 0) {
    MODULE_LOG(kError, "cant not start script, isSafeRun:{}, isSafeSuspend:{},g_isUnderEmergency:{}", safeRun,
               safeSuspend, emergency);
    MODULE_LOG(kError, "cant not start script, g_isErr :{} g_isWarn:{} ", isErr, isWarn);
    return;
  }
  if (word(robot_map::kIsDisabled) != 0) {
    MODULE_LOG(kInfo, " is_disabel == true ,need to enable robot  ");
    setWord(robot_map::kEnableRequest, 1);
    if (!waitWhile(generation, [] { return word(robot_map::kEnableRequest) != 0; }, " waiting enabled ... {} sec")) {
      return;
    }
    // The data server stores the disabled word before it clears the request:
    // a robot it left disabled stays so, and no script starts on it.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (word(robot_map::kIsDisabled) != 0) {
      MODULE_LOG(kError, "the data server left the robot disabled (its log says why); the script is not started");
      return;
    }
  }
  int enableCnt = 0;
  // Bounded at 1500 polls of 10 ms, 15 s; the start goes on whether or not the robot reads enabled
  // by then.
  while (word(robot_map::kIsDisabled) != 0 && enableCnt < kEnablePolls) {
    if (!keepRunning(generation)) return;
    ZelorSleep::zelor_usleep(kPollUs);
    ++enableCnt;
    if (enableCnt % 100 == 0) MODULE_LOG(kInfo, "enableCnt = {}", enableCnt);
  }
  // Polls times 10000 us over 1e6 gives seconds, e.g. 250 polls log 2.5 s.
  MODULE_LOG(kInfo, " enable done enableCnt = {} time = {} sec ", enableCnt, enableCnt * kPollUs / 1e6);
  MODULE_LOG(kInfo, " request to start script ...... ");
  const std::int32_t state = word(robot_map::kScriptStatus);
  // A script starts only from the stopped state, 0.
  if (state != 0) {
    MODULE_LOG(kError, " request to start a script name {} ,but script status is {} ",
               readText(robot_map::kScriptName, robot_map::kScriptNameSize), scriptStateText(state));
    return;
  }
  // The script name is updated and confirmed before the run request; the run request itself is not
  // waited on.
  setWord(robot_map::kUpdateNameRequest, 1);
  if (!waitWhile(generation, [] { return word(robot_map::kUpdateNameRequest) != 0; },
                 " waiting UpdateRemoteScript ... {} sec")) {
    return;
  }
  setWord(robot_map::kRunRequest, 1);
  MODULE_LOG(kInfo, "request run script {} ... done",
             readText(robot_map::kRemoteProjectName, robot_map::kRemoteProjectNameSize));
}

void remoteCtl::requestPause() {
  MODULE_LOG(kInfo, " request to pause script ...... ");
  const std::int32_t state = word(robot_map::kScriptStatus);
  // Pause acts only on a running script, asking for a queue stop together with the pause.
  if (state == 1) {
    setWord(robot_map::kStopQueueRequest, 1);
    setWord(robot_map::kPauseRequest, 1);
  } else {
    MODULE_LOG(kError, "pause script failed, script is {} {}", state, scriptStateText(state));
  }
}

void remoteCtl::requestContinue(unsigned generation) {
  const std::int32_t safeRun = word(robot_map::kSafeRun);
  const std::int32_t safeSuspend = word(robot_map::kSafeSuspend);
  if (safeRun == 0 || safeSuspend != 0) {
    MODULE_LOG(kError, "cant not start script, isSafeRun{}, isSafeSuspend{}", safeRun, safeSuspend);
    return;
  }
  MODULE_LOG(kInfo, " request to continue script ...... ");
  // With a warning set, a collision reset is asked for first. If none was asked and the reset word
  // is not 1, the wait below returns at once.
  if (word(robot_map::kIsWarn) != 0) setWord(robot_map::kCollisionReset, 1);
  ZelorSleep::zelor_usleep(kPollUs);
  if (!waitWhile(generation, [] { return word(robot_map::kCollisionReset) == 1; },
                 "waiting clear g_isCollision ... {} sec")) {
    return;
  }
  const std::int32_t state = word(robot_map::kScriptStatus);
  // Continue only from the suspended state, 2.
  if (state != 2) {
    MODULE_LOG(kError, "continue script faild, script is {} {}", state, scriptStateText(state));
    return;
  }
  const std::int32_t isErr = word(robot_map::kIsErr);
  const std::int32_t isWarn = word(robot_map::kIsWarn);
  if (isErr != 0 || isWarn != 0) {
    MODULE_LOG(kError, "continue script faild, g_isErr:{},g_isWarn:{}", isErr, isWarn);
    // With an error or warning still set, continue is posted only when the alarm source reports
    // code 0.
    if (alarmSource_() == 0) setWord(robot_map::kContinueRequest, 1);
    return;
  }
  setWord(robot_map::kContinueRequest, 1);
}

void remoteCtl::requestClearError(unsigned generation) {
  MODULE_LOG(kInfo, " request to clear error ...... ");
  // The collision reset must be acknowledged before the clear-error request, which is not waited
  // on.
  setWord(robot_map::kCollisionReset, 1);
  if (!waitWhile(generation, [] { return word(robot_map::kCollisionReset) == 1; },
                 "waiting clear g_isCollision ... {} sec")) {
    return;
  }
  setWord(robot_map::kClearErrorRequest, 1);
}
