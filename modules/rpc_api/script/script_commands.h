#pragma once

#include <string>

#include "modules/rpc_api/command_args.h"

struct st_project;

namespace zelor::modules::rpcExecuteApis {

// Lua projects: start, stop, pause and resume.
struct ScriptCommands {
  static void RunScript(const Args& args, std::string& reply);
  static void StopScript(const Args& args, std::string& reply);
  static void PauseScript(const Args& args, std::string& reply);
  static void ContinueScript(const Args& args, std::string& reply);
  // Starts the interpreter on the project's scripts in the background; -1
  // (nothing started) when the command line cannot be built safely.
  static int CallScript(st_project* project);
};

}  // namespace zelor::modules::rpcExecuteApis
