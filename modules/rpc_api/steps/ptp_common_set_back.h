#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "lib/common/protocol/command_records.h"
#include "modules/rpc_api/command_args.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The common motion parameters changed for one command by its keyed options
// (SpeedJ, AccJ, SpeedL, AccL, User, Tool) and put back by back(), queued
// after the command's own packets.
class PTPCommonSetBack {
 public:
  // Done ("0,{},"), or failed ("-1,{},") / a frame's error.
  CommandResult set(const OptionMap& options, const std::set<std::string>& allowed);
  // Queues the saved parameters when set() changed them.
  CommandResult back();

  // Reads (id 83) or queues (id 83 write) the common parameters.
  static CommandResult readFromAlgs(tagPTPCommonParams& params);
  static CommandResult setToAlgs(const tagPTPCommonParams& params);

 private:
  tagPTPCommonParams m_saved{};
  tagPTPCommonParams m_new{};
  bool m_restore = false;
};

}  // namespace zelor::modules::rpcExecuteApis
