#pragma once

#include <cstdint>
#include <string>

#include "lib/common/protocol/command_records.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The inline options of one move command.
struct OptParams;

// The move commands.
struct MoveCommands {
  // Point-to-point and linear moves: queued with their options, the
  // parameters in force before them queued back right behind them.
  static void MovJ(const Args& args, std::string& reply);
  static void MovL(const Args& args, std::string& reply);
  static void JointMovJ(const Args& args, std::string& reply);
  static void RelMovJ(const Args& args, std::string& reply);
  static void RelMovL(const Args& args, std::string& reply);
  static void RelJointMovJ(const Args& args, std::string& reply);
  static void RelMovJUser(const Args& args, std::string& reply);
  static void RelMovLUser(const Args& args, std::string& reply);
  // Arcs, full circles, arch heights, and moves that switch outputs on
  // their way; Jump and CyHelix only answer.
  static void Arc(const Args& args, std::string& reply);
  static void Circle(const Args& args, std::string& reply);
  static void Arch(const Args& args, std::string& reply);
  static void Jump(const Args& args, std::string& reply);
  static void CyHelix(const Args& args, std::string& reply);
  static void MovJIO(const Args& args, std::string& reply);
  static void MovLIO(const Args& args, std::string& reply);
  static void basicMovIO(const Args& args, std::string& reply, std::uint8_t mode);
  // Jogging a joint or a Cartesian axis; no axis (or an unknown one) stops.
  static void MoveJog(const Args& args, std::string& reply);
  // The external slide axis, optionally waited for.
  static void MovJExt(const Args& args, std::string& reply);
  // A queued wait; waits until the queue (and the slide axis) has finished.
  static void Wait(const Args& args, std::string& reply);
  static void Sync(const Args& args, std::string& reply);
  static void SyncAll(const Args& args, std::string& reply);
  // Reads the inline options of a move into options (a frame they name
  // switched at once); ok when all were accepted, the refusal otherwise.
  static CommandResult executeCmdWithOptArgs(const Args& args, OptParams& options);
};

}  // namespace zelor::modules::rpcExecuteApis
