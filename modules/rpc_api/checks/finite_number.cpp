/*
 * Parses command text as a number once isNumberText accepts it, and returns nothing for infinite
 * or NaN values; the float variant also refuses any magnitude beyond the largest float.
 */
#include "modules/rpc_api/checks/finite_number.h"

#include <cmath>
#include <limits>

#include "modules/rpc_api/checks/arg_checks.h"

namespace zelor::modules::rpcExecuteApis {

std::optional<double> finiteAsFloat(const std::string& text) {
  if (!isNumberText(text)) return std::nullopt;
  const double value = getDouble(text);
  // Only the magnitude is checked against the float range, and the double keeps its full
  // precision, so 1e39 is refused while 0.1 comes back as the double 0.1.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return value;
}

std::optional<double> finiteAsDouble(const std::string& text) {
  if (!isNumberText(text)) return std::nullopt;
  const double value = getDouble(text);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zelor::modules::rpcExecuteApis
