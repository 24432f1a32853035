#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"

namespace zelor::modules::rpcExecuteApis {

// Digital I/O: controller outputs queued (DO, ToolDO) or at once, one
// input's level, and a joint brake while the robot is disabled.
struct IoCommands {
  static void DO(const Args& args, std::string& reply);
  static void DOExecute(const Args& args, std::string& reply);
  static void ToolDO(const Args& args, std::string& reply);
  static void ToolDOExecute(const Args& args, std::string& reply);
  static void DOGroup(const Args& args, std::string& reply);
  static void DI(const Args& args, std::string& reply);
  static void ToolDI(const Args& args, std::string& reply);
  static void BrakeControl(const Args& args, std::string& reply);
};

}  // namespace zelor::modules::rpcExecuteApis
