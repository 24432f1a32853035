#pragma once

namespace zelor::modules::rpcExecuteApis {

// Whether the data server works in the auto control type, as it publishes it
// on each of its status passes: a control-type word written since then is
// not yet taken.
bool dataServerInAuto();

}  // namespace zelor::modules::rpcExecuteApis
