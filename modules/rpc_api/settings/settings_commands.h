#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The settings commands.
struct SettingsCommands {
  // Ratios, speed factor, CP, load switch and collision level.
  static void SpeedJ(const Args& args, std::string& reply);
  static void AccJ(const Args& args, std::string& reply);
  static void SpeedL(const Args& args, std::string& reply);
  static void AccL(const Args& args, std::string& reply);
  static void SpeedFactor(const Args& args, std::string& reply);
  static void CP(const Args& args, std::string& reply);
  static void LoadSwitch(const Args& args, std::string& reply);
  static void SetCollisionLevel(const Args& args, std::string& reply);
  // Current frames, payload and arm orientation.
  static void User(const Args& args, std::string& reply);
  static void Tool(const Args& args, std::string& reply);
  static void SetPayLoad(const Args& args, std::string& reply);
  static void SetLoad(const Args& args, std::string& reply);
  // Not in the command table.
  static void PayLoad(const Args& args, std::string& reply);
  static void SetArmOrientation(const Args& args, std::string& reply);
};

// The User and Tool commands as results: a move's "User=" and "Tool="
// options run them.
CommandResult selectUserFrame(const Args& args);
CommandResult selectToolFrame(const Args& args);

}  // namespace zelor::modules::rpcExecuteApis
