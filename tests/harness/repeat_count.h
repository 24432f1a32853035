#pragma once

// Counts log lines as they were logged, copies that a sink collapsed
// included: "last message repeated N times" stands for N more of the line
// before it, "last P messages repeated N times" for N more of each of the P
// lines before it, "message repeated N times: <line>" for N more of that line.
#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zelor::test {

// Lines from `from` on that contain `needle`, with their collapsed copies.
inline int countWithRepeats(const std::vector<std::string>& lines, const std::string& needle, std::size_t from = 0) {
  static const std::regex one("last message repeated ([0-9]+) times");
  static const std::regex group("last ([0-9]+) messages repeated ([0-9]+) times");
  static const std::regex named("message repeated ([0-9]+) times: (.*)");
  int n = 0;
  std::vector<std::size_t> written;  // lines that are no repeat notice
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_search(lines[i], m, one)) {
      if (!written.empty() && lines[written.back()].find(needle) != std::string::npos) n += std::stoi(m[1].str());
      continue;
    }
    if (std::regex_search(lines[i], m, named)) {
      if (m[2].str().find(needle) != std::string::npos) n += std::stoi(m[1].str());
      continue;
    }
    if (std::regex_search(lines[i], m, group)) {
      const std::size_t period = std::stoul(m[1].str());
      const int rounds = std::stoi(m[2].str());
      for (std::size_t k = 0; k < period && k < written.size(); ++k) {
        if (lines[written[written.size() - 1 - k]].find(needle) != std::string::npos) n += rounds;
      }
      continue;
    }
    if (lines[i].empty()) continue;  // a blank line is no message
    written.push_back(i);
    if (lines[i].find(needle) != std::string::npos) ++n;
  }
  return n;
}

inline int countWithRepeats(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return countWithRepeats(lines, needle);
}

}  // namespace zelor::test
