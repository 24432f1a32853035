#pragma once

// Whole-file reads.

#include <fstream>
#include <iterator>
#include <string>

namespace zelor::bench::soak {

// The whole text of a file; empty when it cannot be read.
inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace zelor::bench::soak
