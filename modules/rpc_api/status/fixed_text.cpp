#include "modules/rpc_api/status/fixed_text.h"

#include <charconv>

namespace zelor::modules::rpcExecuteApis {

void appendFixed(std::string& out, std::initializer_list<double> values) {
  // The longest: a sign, 309 integer digits, the point and six decimals.
  char text[320];
  bool first = true;
  for (const double value : values) {
    if (!first) out += ',';
    first = false;
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, end.ptr);
  }
}

}  // namespace zelor::modules::rpcExecuteApis
