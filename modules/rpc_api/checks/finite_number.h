#pragma once

#include <optional>
#include <string>

namespace zelor::modules::rpcExecuteApis {

// The number, or nothing when the text is no number (isNumberText) or its
// value is not finite as a 32-bit float (beyond the float range).
std::optional<double> finiteAsFloat(const std::string& text);

// The number, or nothing when the text is no number or its value is not
// finite as a double.
std::optional<double> finiteAsDouble(const std::string& text);

}  // namespace zelor::modules::rpcExecuteApis
