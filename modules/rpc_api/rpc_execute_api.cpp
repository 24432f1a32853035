/*
 * Defines Instance, which returns a reference to one function-local static rpcExecuteApi.
 */
#include "modules/rpc_api/rpc_execute_api.h"

namespace zelor::modules::rpcExecuteApis {

rpcExecuteApi& rpcExecuteApi::Instance() {
  static rpcExecuteApi instance;
  return instance;
}

}  // namespace zelor::modules::rpcExecuteApis
