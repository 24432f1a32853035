/*
 * Fills a map of byte-sized keyed options from a command's trailing arguments. It also pulls one
 * comma-ended value out of a "key=value," text. Vector2Map stops at the first argument without "="
 * or with a value outside 0..255. A non-integer value is recorded as 0 and the walk goes on.
 */
#include <climits>
#include <cstdlib>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/option_args.h"

// Keyed options ("SpeedJ=50") and the key lookup in a text.

namespace zelor::modules::rpcExecuteApis {

CommandResult OptionArgs::Vector2Map(const Args& args, OptionMap& map, std::uint8_t start) {
  const std::size_t count = args.size();
  CommandResult result = CommandResult::ok();
  if (count < start) {
    RPC_LOG_INFO("vector size {} < start pos {} ....", count, start);
    return result;
  }
  // The walk runs from the last argument down to start. emplace keeps the first key inserted, so
  // the last occurrence wins: "SpeedJ=10","SpeedJ=20" leaves 20.
  for (std::size_t i = count; i-- > start;) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      RPC_LOG_INFO("get kv {} faild! str:{} ", i, arg);
      // The entries already placed from higher positions stay in the map; with i=3 the code is
      // kRangeErrorBase-3.
      return CommandResult::error(kRangeErrorBase - static_cast<long>(i));
    }
    const std::string key = arg.substr(0, equals);
    const std::string text = arg.substr(equals + 1);
    // The value is an integer whole or none: "1e2" is not 1, "-0" is 0.
    if (!isIntegerText(text)) {
      RPC_LOG_INFO("parse params to map faild ,which is not a int,key:{},val:{}", key, text);
      // The walk goes on, so the result kept names the lowest position with such a value.
      result = CommandResult::error(kOptionErrorBase - static_cast<long>(i));
      map.emplace(key, 0);
      continue;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // A value that does not fit the option byte is refused rather than
    // wrapped into another, valid one (300 would become 44).
    if (value < 0 || value > UCHAR_MAX) {
      RPC_LOG_INFO("get kv {} faild! str:{} ", i, arg);
      return CommandResult::error(kRangeErrorBase - static_cast<long>(i));
    }
    map.emplace(key, static_cast<std::uint8_t>(value));
  }
  // Only with start 0 does an empty argument list fail; the loop never ran then.
  if (const CommandResult given = isParamsCountOk(ArgCount::atLeast(1), count); start == 0 && !given) {
    RPC_LOG_INFO("index {} larger than max {} ", start, count);
    return given;
  }
  return result;
}

bool OptionArgs::GetStringValue(const std::string& input, const std::string& key, std::string& output) {
  if (key.size() >= input.size()) {
    RPC_LOG_INFO("[{}] #line {} please check the input parameter!", __func__, __LINE__);
    return false;
  }
  // The first occurrence of key anywhere in input is taken.
  const std::size_t at = input.find(key);
  if (at == std::string::npos) {
    RPC_LOG_INFO("[{}] #line {} cann't find parameter {}!", __func__, __LINE__, key);
    return false;
  }
  // The character after the key is skipped: "a=5,b=6" with key "a" gives rest "5,b=6" and output
  // "5". A last value without a trailing comma, or an empty one, fails.
  const std::size_t from = at + key.size() + 1;
  const std::string rest = from < input.size() ? input.substr(from) : std::string();
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos || comma == 0) {
    RPC_LOG_INFO("[{}] #line {} please check the input parameter!", __func__, __LINE__);
    return false;
  }
  output = rest.substr(0, comma);
  return true;
}

}  // namespace zelor::modules::rpcExecuteApis
