#pragma once

// The class that joins the command families: every handler of the command
// table is a static member of rpcExecuteApi through the family that declares
// it (moves/, script/, control/, status/, settings/, modbus/, io/ and the
// unsupported ones), and the shared checks (checks/) and steps (steps/)
// with them.

#include <string>

#include "modules/rpc_api/checks/option_args.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/control/control_commands.h"
#include "modules/rpc_api/io/io_commands.h"
#include "modules/rpc_api/modbus/modbus_commands.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/script/script_commands.h"
#include "modules/rpc_api/settings/settings_commands.h"
#include "modules/rpc_api/status/status_commands.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/steps/payload_limit.h"
#include "modules/rpc_api/unsupported_commands.h"

namespace zelor::modules::rpcExecuteApis {

// The command table's handlers, each a static member; never an object. The
// packets travel by request() (command_packets.h).
class rpcExecuteApi : public MoveCommands,
                      public ScriptCommands,
                      public ControlCommands,
                      public StatusCommands,
                      public SettingsCommands,
                      public ModbusCommands,
                      public IoCommands,
                      public UnsupportedCommands,
                      public OptionArgs,
                      public KernelParameters,
                      public PayloadLimit {
 public:
  rpcExecuteApi() = delete;

  // Sends the text unchanged on the raw text road; "OK" or "ERROR".
  static void RemoteRawCmd(std::string& command, std::string& reply);
};

// Logs the arguments; the reply stays as it is.
void checkQueueBuffer(const Args& args, std::string& reply);

}  // namespace zelor::modules::rpcExecuteApis
