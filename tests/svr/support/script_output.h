#pragma once

// What a robot program run on the whole stack wrote: lines "label v1 v2 ...".

#include <cstdlib>
#include <string>
#include <vector>

namespace zelor::test {

// The integers after "label " on its first line, up to the first non-number.
inline std::vector<long long> valuesAfter(const std::string& out, const std::string& label) {
  std::vector<long long> values;
  const std::size_t at = out.find(label + " ");
  if (at == std::string::npos) return values;
  const std::size_t end = out.find('\n', at);
  std::string rest = out.substr(at + label.size() + 1, end - at - label.size() - 1);
  char* p = rest.data();
  while (*p != '\0') {
    char* next = nullptr;
    const long long v = std::strtoll(p, &next, 10);
    if (next == p) break;
    values.push_back(v);
    p = next;
  }
  return values;
}

}  // namespace zelor::test
