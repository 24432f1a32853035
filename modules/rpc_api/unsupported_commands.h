/*
 * Declares the static handlers for commands that only answer with a failure reply. All of them
 * share one signature: the parsed arguments in, and the reply string to fill out. The struct holds
 * no state and each handler can be called on its own.
 */
#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"

namespace zelor::modules::rpcExecuteApis {

// Handlers that only answer that the command is not supported.
struct UnsupportedCommands {
  // Every handler ignores args and replaces reply with "-1,{},", except the three Start handlers
  // of trace and path.
  static void ServoP(const Args& args, std::string& reply);
  static void ServoJ(const Args& args, std::string& reply);
  // StartTrace, StartPath and StartFCTrace reply "-1, {}," with a blank after the first comma.
  static void StartTrace(const Args& args, std::string& reply);
  static void StartPath(const Args& args, std::string& reply);
  static void StartFCTrace(const Args& args, std::string& reply);
  static void ToolAI(const Args& args, std::string& reply);
  static void ToolAnalogMode(const Args& args, std::string& reply);
  static void DIGroup(const Args& args, std::string& reply);
  static void AI(const Args& args, std::string& reply);
  static void AO(const Args& args, std::string& reply);
  static void AOExecute(const Args& args, std::string& reply);
  static void PowerOn(const Args& args, std::string& reply);
  static void SetSafeSkin(const Args& args, std::string& reply);
  static void SetObstacleAvoid(const Args& args, std::string& reply);
  // The start-pose queries reply in the plain form, not the spaced one of the Start handlers.
  static void GetTraceStartPose(const Args& args, std::string& reply);
  static void GetPathStartPose(const Args& args, std::string& reply);
  static void HandleTrajPoints(const Args& args, std::string& reply);
  static void GetSixForceData(const Args& args, std::string& reply);
  static void ClearSkinCollision(const Args& args, std::string& reply);
  static void RelMovJTool(const Args& args, std::string& reply);
  static void RelMovLTool(const Args& args, std::string& reply);
  static void FCSetGain(const Args& args, std::string& reply);
  static void SixForceHome(const Args& args, std::string& reply);
  static void SetTerminal485(const Args& args, std::string& reply);
  // Answers in the plain form, like the handlers above it.
  static void GetTerminal485(const Args& args, std::string& reply);
  // Not in the command table: a client calling it gets "unknown command".
  static void SetCollideDrag(const Args& args, std::string& reply);
};

}  // namespace zelor::modules::rpcExecuteApis
