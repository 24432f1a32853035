#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelor::modules::rpcExecuteApis {

// Argument list and reply text of a remote command handler.
using Args = std::vector<std::string>;
// Keyed options of a command ("SpeedJ=50"), ordered by key.
using OptionMap = std::map<std::string, std::uint8_t>;

}  // namespace zelor::modules::rpcExecuteApis
