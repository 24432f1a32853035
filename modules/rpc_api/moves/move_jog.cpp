#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/common/ipc/emergency_stop_state.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/jog_change.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/steps/kernel_parameters.h"

// MoveJog: jogs one axis, a joint or a Cartesian axis in the user frame, or
// stops jogging (no axis, or a name the table does not hold).

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr auto kStopSettle = 160ms;
constexpr std::uint8_t kJogFramePosition = 184;
constexpr std::size_t kMaxJogArgs = 4;

struct JogName {
  std::string_view name;
  std::uint8_t code;  // high nibble: a joint; low nibble: the jog code sent
};

// What this thread's last MoveJog did to the kernel's jog (jog_change.h).
thread_local JogChange lastJogChange = JogChange::none;

// Never changed: both command ports read it at once.
constexpr std::array<JogName, 16> kJogMethord{{
    {"x+", 1},   {"x-", 2},   {"y+", 3},   {"y-", 4},   {"z+", 5},   {"z-", 6},   {"r+", 7},   {"r-", 8},
    {"j1+", 17}, {"j1-", 18}, {"j2+", 19}, {"j2-", 20}, {"j3+", 21}, {"j3-", 22}, {"j4+", 23}, {"j4-", 24},
}};

tagJOGCmd jogOf(const Args& args) {
  if (args.empty()) return {0, 0};
  std::string name = args[0];
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto found = std::find_if(kJogMethord.begin(), kJogMethord.end(),
                                  [&](const JogName& entry) { return entry.name == name; });
  const std::uint8_t code = found == kJogMethord.end() ? 0 : found->code;
  return {static_cast<std::uint8_t>((code >> 4) != 0 ? 1 : 0), static_cast<std::uint8_t>(code & 0x0F)};
}

// A frame index: an integer, 0 .. 9; anything else is over range.
bool frameIndex(const std::string& text, int& index) {
  if (!isIntegerText(text)) return false;
  index = getInt(text);
  return index >= 0 && index < kFrameCount;
}

}  // namespace

JogChange takeJogChange() { return std::exchange(lastJogChange, JogChange::none); }

bool releaseJogKey() {
  const interface::StopRoad road;
  tagJOGCmd release{0, 0};
  return sendOnly(request(&PluginBase::alloc_SetJOGCmd, &release, 0),
                  "alloc_SetJOGCmd(&jogCmd, 0) error ,pack is nullptr")
      .isOk();
}

void MoveCommands::MoveJog(const Args& args, std::string& reply) {
  logArgs(args);
  if (!isParamsCountOk(ArgCount::atMost(kMaxJogArgs), args.size()).answer(reply)) {
    RPC_LOG_ERROR("{}:{} please check the input parameter!", __func__, __LINE__);
    return;
  }
  tagJOGCmd jog = jogOf(args);
  std::string userText = "0";
  std::string toolText = "0";
  if (args.size() < 2) {
    RPC_LOG_INFO("user and tool was not set , set to 0 auto ...(manual mode) ");
  } else {
    const std::size_t equals = args[1].find('=');
    if (equals == std::string::npos) {
      RPC_LOG_ERROR("get kv {} faild! str:{} ", 1, args[1]);
      reply = errorReply(kRangeErrorBase - 1);
      return;
    }
    if (args[1].substr(0, equals) != "CoordType") {
      RPC_LOG_ERROR("option params CoordType was not defined .... ");
      reply = errorReply(kOptionErrorBase - 2);
      return;
    }
    const std::string jogMode = args[1].substr(equals + 1);
    bool userGiven = false;
    bool toolGiven = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::size_t at = args[i].find('=');
      if (at == std::string::npos) {
        RPC_LOG_ERROR("get kv {} faild! str:{} ", i, args[i]);
        reply = errorReply(kRangeErrorBase - static_cast<long>(i));
        return;
      }
      const std::string key = args[i].substr(0, at);
      if (key == "User" && !userGiven) {
        userText = args[i].substr(at + 1);
        userGiven = true;
      } else if (key == "Tool" && !toolGiven) {
        toolText = args[i].substr(at + 1);
        toolGiven = true;
      }
    }
    if (jogMode == "2" && jog.isJoint == 0) {
      // The kernel's jog knows no tool-frame kind: it would answer as if it
      // ran.
      RPC_LOG_ERROR("tool coordinate jog is not supported .... jogMode:{}", jogMode);
      reply = kFailedReply;
      return;
    }
    if (!(jogMode == "0" && jog.isJoint == 0) && !(jogMode == "1" && jog.isJoint == 1)) {
      RPC_LOG_ERROR("jogCmd.isJoint is undefined .... jogMode:{},jogCmd.isJoint = {}", jogMode, jog.isJoint);
      reply = errorReply(kRangeErrorBase - 2);
      return;
    }
    if (!userGiven) RPC_LOG_INFO("user index is undefined ,set to 0 auto ....");
    if (!toolGiven) RPC_LOG_INFO("tool index is undefined ,set to 0 auto ....");
  }

  // A jog start is refused while a stop holds or in drag teaching: the kernel
  // must not keep a jog to run when drag ends.
  if (const char* why = jog.cmd != 0 ? robot_map::jogRefusal(robotMap::instance()) : nullptr) {
    RPC_LOG_ERROR("MoveJog refused: {}", why);
    reply = kFailedReply;
    return;
  }

  // The stop, the frames and the jog go out together.
  const interface::CommandHold hold;
  if (jog.cmd == 0 && jog.isJoint == 0) {
    RPC_LOG_INFO("jogCmd.cmd = {},jogCmd.isJoint = {}, change to auto mode ...", jog.cmd, jog.isJoint);
    // The stop-and-clear ends any motion, a jog included.
    if (sendOnly(request(&PluginBase::alloc_SetQueuedCmdStopClear),
                 "alloc_SetQueuedCmdStopClear() error ,pack is nullptr")) {
      lastJogChange = JogChange::stopped;
    }
    std::this_thread::sleep_for(kStopSettle);
    (void)sendOnly(request(&PluginBase::alloc_SetQueuedCmdStartExec),
                   "alloc_SetQueuedCmdStartExec() error ,pack is nullptr");
  } else {
    RPC_LOG_INFO("jogCmd.cmd = {},jogCmd.isJoint = {}, change to manual mode ...", jog.cmd, jog.isJoint);
  }
  int user = 0;
  int tool = 0;
  if (!frameIndex(userText, user) || !frameIndex(toolText, tool)) {
    RPC_LOG_ERROR("user:{},tool:{} have some one over range ", userText, toolText);
    reply = kFailedReply;
    return;
  }
  if (!KernelParameters::LoadSetUserTool(user, tool, kJogFramePosition).answer(reply)) {
    RPC_LOG_ERROR(" LoadSetUserTool error !!!!!!");
    return;
  }
  const Reply<> answer = request(&PluginBase::alloc_SetJOGCmd, &jog, 0);
  // The kernel answers a jog it took without parameters, and one it refused
  // (hand teaching, an arm still moving) with the request repeated.
  const bool taken = answer && answer.bytes() == 0;
  const CommandResult sent = sendOnly(answer, "alloc_SetJOGCmd(&jogCmd, 0) error ,pack is nullptr");
  if (taken) lastJogChange = jog.cmd != 0 ? JogChange::started : JogChange::stopped;
  reply = sent ? kDoneReply : kFailedReply;
  // A jog that did not start is no success; a stop is one whatever the
  // kernel said, as the stop-and-clear before it ended any motion.
  if (sent && !taken && jog.cmd != 0) {
    RPC_LOG_ERROR("the jog did not start: the arm still moves or is under hand teaching");
    reply = kFailedReply;
  }
}

}  // namespace zelor::modules::rpcExecuteApis
