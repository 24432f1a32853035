/*
 * Builds the J1 .. J4 move ranges from the project's joint limits text by taking the first eight
 * numbers in it as min/max pairs. It falls back to the defaults when the text cannot be read,
 * holds too few numbers or holds a pair value that is not finite.
 */
#include "modules/rpc_api/moves/joint_limits.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <vector>

#include <rapidjson/document.h>

#include "lib/common/util/json_util.h"

namespace zelor::modules::rpcExecuteApis {

std::array<CoordRange, 4> jointLimitsFromText(const std::string& text) {
  // A number is an optional minus, digits, then an optional fraction and exponent; e.g.
  // "[-90,90,-120,120,0,250,-180,180]" gives J1 -90..90 through J4 -180..180.
  static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)", std::regex::ECMAScript);
  std::vector<double> values;
  for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end && values.size() < 8; ++it) {
    values.push_back(std::strtod(it->str().c_str(), nullptr));
  }
  if (values.size() < 8) return kDefaultJointLimits;
  std::array<CoordRange, 4> limits{};
  for (std::size_t j = 0; j < limits.size(); ++j) {
    limits[j] = {values[2 * j], values[2 * j + 1]};
    // A number past the double range ("1e999") is a broken file.
    if (!std::isfinite(limits[j].min) || !std::isfinite(limits[j].max)) return kDefaultJointLimits;
  }
  return limits;
}

std::array<CoordRange, 4> projectJointLimits() {
  rapidjson::Document doc;
  std::string text;
  // A nonzero result from the reader gives the defaults without parsing any text.
  if (zelor::common::util::JsonUtil::getJointLimts(doc, text) != 0) return kDefaultJointLimits;
  return jointLimitsFromText(text);
}

}  // namespace zelor::modules::rpcExecuteApis
