/*
 * Returns the same payload limit, 1.0, for every controller type.
 */
#include "modules/rpc_api/steps/payload_limit.h"

namespace zelor::modules::rpcExecuteApis {

double PayloadLimit::getPayMax(const std::string&) { return 1.0; }

}  // namespace zelor::modules::rpcExecuteApis
