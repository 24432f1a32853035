#pragma once

#include <cstdint>
#include <string>

#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The keyed options of a command and the key lookup in a text.
struct OptionArgs {
  // Keyed options at positions start and above into map, the last
  // occurrence of a key winning; values 0..255. The last error found, the
  // walk ending at a text without "=" or a value past the byte.
  static CommandResult Vector2Map(const Args& args, OptionMap& map, std::uint8_t start);
  // The text after key (one character skipped) up to the next ",".
  static bool GetStringValue(const std::string& input, const std::string& key, std::string& output);
};

}  // namespace zelor::modules::rpcExecuteApis
