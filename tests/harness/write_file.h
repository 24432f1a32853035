#pragma once

// A test's fixture file written whole from a text, replacing what was there.

#include <fstream>
#include <string>

namespace zelor::test {

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace zelor::test
