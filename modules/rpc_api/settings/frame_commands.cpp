/*
 * User and Tool share one path, selectFrame, and differ only in the FrameCommand row they pass. A
 * row gives the frame kind, the log texts, the reader of the kernel's current frame and the packet
 * writer. selectFrame checks one integer index in 0..kFrameCount-1. Under one CommandHold it then
 * reads the current frame and stops early when the index already matches. Otherwise it reloads the
 * frame tables, looks up the indexed frame, sends it and records it as current.
 */
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/checks/one_integer.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/settings/settings_commands.h"

// User and Tool: make a frame of the project's tables the kernel's current
// one, queued behind the moves already queued.

namespace zelor::modules::rpcExecuteApis {

namespace {

// One row per frame kind: readCurrent fills the kernel's current frame, and write builds the
// packet from a frame and a bool.
struct FrameCommand {
  KernelParameters::FrameKind kind;
  const char* indexLog;
  const char* sameLog;
  const char* failure;
  CommandResult (*readCurrent)(tagCoordParamsFull&);
  Packet* (PluginBase::*write)(const tagCoordParamsFull*, bool);
};

constexpr FrameCommand kUser{KernelParameters::FrameKind::User,
                             "index: {}",
                             "the index of user is the same with algs, it is {}",
                             "alloc_SetUserCoordParams(&params, isQueue) error ,pack is nullptr",
                             &KernelParameters::GetOverAllUser,
                             &PluginBase::alloc_SetUserCoordParams};
constexpr FrameCommand kTool{KernelParameters::FrameKind::Tool,
                             "index:{}",
                             "the index of tool is the same with algs, it is {}",
                             "alloc_SetToolCoordParams(&params, isQueue) error ,pack is nullptr",
                             &KernelParameters::GetOverAllTool,
                             &PluginBase::alloc_SetToolCoordParams};

CommandResult selectFrame(const FrameCommand& command, const Args& args) {
  int index = 0;
  // A failed count, type or range check is returned as it stands, so the command's answer carries
  // that check's error. Example: index 3 while the kernel already stands on frame 3 answers ok and
  // sends nothing.
  if (CommandResult given = oneIntegerArg(args, 0, kFrameCount - 1, command.indexLog, index); !given) return given;
  // The comparison and the switch with no other command's packet between.
  const interface::CommandHold hold;
  // Without the kernel's current frame there is nothing to compare: go on.
  tagCoordParamsFull current{};
  // When the read fails, the && stops before the comparison, so the zeroed current.index never
  // counts as a match for index 0.
  if (command.readCurrent(current) && current.index == static_cast<std::uint32_t>(index)) {
    RPC_LOG_ERROR(command.sameLog, index);
    return CommandResult::ok();
  }
  // Reloaded before every lookup, so frameOf reads the tables as they stand at this call.
  KernelParameters::reloadFrames();
  tagCoordParamsFull params{};
  if (!KernelParameters::frameOf(command.kind, index, params)) {
    RPC_LOG_ERROR("Coordinate {} has not been set yet", index);
    return CommandResult::failed();
  }
  RPC_LOG_INFO("index:{}, params:[{},{},{},{}]", index, params.x, params.y, params.z, params.r);
  if (const CommandResult sent = request(command.write, &params, true); !sent) {
    RPC_LOG_INFO("{}", command.failure);
    return sent;
  }
  // The recorded index is params.index as found in the table. It is set only after the packet went
  // out, so a failed send keeps the old current frame on record.
  KernelParameters::setCurrentFrameIndex(command.kind, params.index);
  return CommandResult::done();
}

}  // namespace

CommandResult selectUserFrame(const Args& args) { return selectFrame(kUser, args); }

CommandResult selectToolFrame(const Args& args) { return selectFrame(kTool, args); }

// answer fills reply from the result. Its own return value is not needed here.
void SettingsCommands::User(const Args& args, std::string& reply) { (void)selectUserFrame(args).answer(reply); }

void SettingsCommands::Tool(const Args& args, std::string& reply) { (void)selectToolFrame(args).answer(reply); }

}  // namespace zelor::modules::rpcExecuteApis
