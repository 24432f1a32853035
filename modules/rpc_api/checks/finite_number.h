#pragma once

#include <optional>
#include <string>

namespace zelor::modules::rpcExecuteApis {

// The number (strtod), or nothing when it is not finite as a 32-bit float
// ("nan", "inf", or beyond the float range).
std::optional<double> finiteAsFloat(const std::string& text);

// The number, or nothing when it is not finite as a double.
std::optional<double> finiteAsDouble(const std::string& text);

}  // namespace zelor::modules::rpcExecuteApis
