// Script options of the timers and remote control: pause and resume on
// request and the input-driven safe pause.
#include <cstdint>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"

namespace {

constexpr int kScriptRunning = 1;
constexpr int kScriptPaused = 2;

}  // namespace

// Pauses when the last debugger command is "run" or the status word reads running. It marks the
// status paused and stops queued execution; a failed reply is only logged, and the return is 0 on
// every path.
int DataSubProcess::suspendOpt() {
  robotMap& map = robotMap::instance();
  if (lastDebuggerCommand() != "run" && map.loadWord(robot_map::kScriptStatus) != kScriptRunning) return 0;
  setLastDebuggerCommand("suspend");
  map.storeWord(robot_map::kScriptStatus, kScriptPaused);
  if (Packet* reply = alloc_SetQueuedCmdStopExec()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStopExec() error");
  }
  return 0;
}

int DataSubProcess::runOpt(std::uint8_t& flag) {
  robotMap& map = robotMap::instance();
  // The flag is cleared only when a resume happens, so a flag set while the script is not paused
  // stays set for a later call.
  if (flag == 0) return 0;
  if (lastDebuggerCommand() != "suspend" && map.loadWord(robot_map::kScriptStatus) != kScriptPaused) return 0;
  flag = 0;
  setLastDebuggerCommand("run");
  map.storeWord(robot_map::kScriptStatus, kScriptRunning);
  if (Packet* reply = alloc_SetQueuedCmdStartExec()) {
    freePluginPacket(reply);
  } else {
    DATA_LOG(kError, "alloc_SetQueuedCmdStartExec() error");
  }
  return 0;
}

// Both act only while controlSource_ is set, which nothing sets.
int DataSubProcess::pauseScriptOpt(std::uint8_t& paused, std::uint8_t& requested, std::uint8_t& second,
                                   std::uint8_t&, std::uint8_t& statusSet, int outFirst, int outSecond,
                                   const char* mode, const char* name) {
  // This clears the request and second flags, marks the script paused and drives outFirst to 0 and
  // outSecond to 1; the fourth parameter is not read.
  if (controlSource_ == 0) return 0;
  requested = 0;
  second = 0;
  paused = 1;
  DATA_LOG(kInfo, " >>>>>>safe pause Run Script : {} >>>>>> \n", name != nullptr ? name : "");
  pauseRunScript();
  outputIOStatus(this, outFirst, 0, mode);
  outputIOStatus(this, outSecond, 1, mode);
  statusSet = 1;
  return 0;
}

int DataSubProcess::continueScriptOpt(std::uint8_t& paused, std::uint8_t&, std::uint8_t&, std::uint8_t&,
                                      std::uint8_t&, int outFirst, int, const char* mode, const char* name) {
  // Resumes only a pause that this pair recorded in paused. It sets outFirst to 0 and leaves
  // outSecond as the pause set it.
  if (controlSource_ == 0 || paused == 0) return 0;
  DATA_LOG(kInfo, " >>>>>>safe continue Run Script : {} >>>>>> \n", name != nullptr ? name : "");
  continueRunScript();
  paused = 0;
  outputIOStatus(this, outFirst, 0, mode);
  return 0;
}

