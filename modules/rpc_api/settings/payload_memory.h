#pragma once

#include "lib/common/ipc/payload_request.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// Attaches the payload memory and publishes the record; failed (logged) when
// the memory cannot be had or the last request is not taken in time.
CommandResult writePayloadMemory(const zelor::common::ipc::PayloadRequest& record);

}  // namespace zelor::modules::rpcExecuteApis
