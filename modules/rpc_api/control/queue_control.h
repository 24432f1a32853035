#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/common/protocol/packet.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"
#include "modules/rpc_api/command_steps.h"

namespace zelor::modules::rpcExecuteApis {

// The Continue command's work: refused under error; otherwise the script
// state running, the pause word cleared, control type auto, the queue
// started (id 240) and the slide rail told to continue. Done ("0,{},") when
// the queue start got its reply, failed otherwise.
CommandResult continueQueue();

// Control types of id 47.
inline constexpr char controlType_auto = 1;
inline constexpr char controlType_manual = 2;

// Sends the control type; false when no reply came.
bool sendControlType(char type);

// Tells the slide rail to pause (19) or continue (20), not queued. The axis
// status of the reply (negative when the axis is not ready), or nothing when
// no reply came.
std::optional<std::int32_t> sendExterAxis(std::uint32_t code);

}  // namespace zelor::modules::rpcExecuteApis
