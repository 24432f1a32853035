/*
 * Status command handlers; each takes the parsed arguments and writes its whole reply text.
 */
#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"

namespace zelor::modules::rpcExecuteApis {

// Status reads and the kernel's kinematics.
struct StatusCommands {
  static void GetAngle(const Args& args, std::string& reply);
  static void GetPose(const Args& args, std::string& reply);
  static void RobotMode(const Args& args, std::string& reply);
  static void GetErrorID(const Args& args, std::string& reply);
  static void GetSerialNum(const Args& args, std::string& reply);
  static void PositiveSolution(const Args& args, std::string& reply);
  // Takes four or six numbers, then user and tool indices and an optional hand type.
  static void InverseSolution(const Args& args, std::string& reply);
};

}  // namespace zelor::modules::rpcExecuteApis
