#include <atomic>

#include "lib/common/ipc/robot_map.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/settings/settings_commands.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/steps/move_options.h"

// The inline options of MovJ, MovL, JointMovJ, RelMovJ and RelMovL: any
// argument holding "SpeedJ=", "SpeedL=", "AccJ=", "AccL=", "User=" or "Tool="
// (the CP reader takes "CP=").

namespace zelor::modules::rpcExecuteApis {

namespace {

// Process-local words of the status-memory accessor: current user and tool.
constexpr int kCurrentUserWord = 4;
constexpr int kCurrentToolWord = 5;

std::uint32_t currentIndex(int word) {
  return static_cast<std::uint32_t>(
      std::atomic_ref<std::int32_t>(robotMap::instance().localWord(word)).load(std::memory_order_relaxed));
}

// Runs the User or Tool command with the index unless it is current already;
// failed ("-1,{},", with the frame packet's reason) when the frame could not
// be switched.
CommandResult switchFrame(MoveOptionKind kind, int index, std::uint8_t& changed) {
  const bool user = kind == MoveOptionKind::User;
  if (currentIndex(user ? kCurrentUserWord : kCurrentToolWord) == static_cast<std::uint32_t>(index)) {
    return CommandResult::ok();
  }
  const Args frameArgs{std::to_string(index)};
  const CommandResult switched = user ? selectUserFrame(frameArgs) : selectToolFrame(frameArgs);
  if (!switched) {
    RPC_LOG_ERROR(user ? "Failed to set the user coordinate system" : "Failed to set the tool coordinate system");
    return CommandResult::lost(switched.loss());
  }
  changed = 1;
  return CommandResult::ok();
}

}  // namespace

CommandResult MoveCommands::executeCmdWithOptArgs(const Args& args, OptParams& options) {
  options.userChanged = 0;
  options.toolChanged = 0;
  options.anyOption = 0;
  alignas(float) tagPTPCommonParams current{};
  const CommandResult params = KernelParameters::GetOldSpeedAndAccel(current);
  if (params) {
    options.cmParams = current;
    options.lastCmParams = current;
  }
  // A refusal carries the reason the kernel's parameters were not read: a
  // kernel that does not answer is not asked again to put anything back.
  CommandResult last = params;
  const auto refused = [&](const CommandResult& result) { return result.withLossOf(last); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    for (const MoveOption& key : kMoveOptions) {
      if (key.kind == MoveOptionKind::Cp || arg.find(key.inlineKey) == std::string::npos) continue;
      options.anyOption = 1;
      const std::vector<std::string> digits = getDigitsFromStr(arg);
      // The argument is the key and one integer, nothing else: "SpeedJ=x" is
      // as wrong as "SpeedJ=2.5", and "SpeedJ=1e2" or "SpeedJ=50x" are no 1
      // or 50.
      if (digits.size() != 1 || arg != key.inlineKey + digits.front() || !isIntegerText(digits.front())) {
        RPC_LOG_ERROR("the type of params is wrong: {}", errorReply(kTypeErrorBase));
        return refused(CommandResult::error(kTypeErrorBase));
      }
      const int value = getInt(digits.front());
      if (const CommandResult inRange = isParamsRangeOk<int>(value, key.min, key.max, i); !inRange) {
        RPC_LOG_ERROR("the range of the params value is wrong: {}", errorReply(*inRange.code()));
        return refused(inRange);
      }
      // Without the kernel's parameters the restore after the move would send
      // zeros, which the kernel refuses: this move's options would stay.
      if (!params) {
        RPC_LOG_INFO("load PTPCommonParams from algs faild !!!!");
        return params;
      }
      switch (key.kind) {
        case MoveOptionKind::Ratio: {
          // Through an aligned copy: the option record is packed.
          alignas(float) tagPTPCommonParams changed = options.cmParams;
          changed.*key.ratio = static_cast<float>(value);
          options.cmParams = changed;
          break;
        }
        case MoveOptionKind::User:
          options.user = static_cast<std::uint8_t>(value);
          last = switchFrame(key.kind, value, options.userChanged);
          if (!last) return last;
          break;
        case MoveOptionKind::Tool:
          options.tool = static_cast<std::uint8_t>(value);
          last = switchFrame(key.kind, value, options.toolChanged);
          if (!last) return last;
          break;
        case MoveOptionKind::Cp: break;
      }
    }
  }
  return CommandResult::ok().withLossOf(last);
}

}  // namespace zelor::modules::rpcExecuteApis
