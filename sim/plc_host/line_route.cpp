#include "sim/plc_host/line_route.h"

#include <array>
#include <cctype>

namespace zelor::sim {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Alarm raised or cleared, error, emergency stop: a person reads these. A
// state field whose name holds the word and whose value is 0
// ("AlarmSysCheckAll:0" of the queue state line) reports none.
bool namesAnAlarm(std::string_view text) {
  constexpr std::array<std::string_view, 4> kWords{"alarm", "[error]", "err_", "emergency"};
  for (std::string_view word : kWords) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
      bool same = true;
      for (std::size_t i = 0; i < word.size() && same; ++i) same = lower(text[at + i]) == word[i];
      if (!same) continue;
      std::size_t end = at + word.size();
      while (end < text.size() && identifierChar(text[end])) ++end;
      const bool zeroField = end + 1 < text.size() && text[end] == ':' && text[end + 1] == '0' &&
                             (end + 2 == text.size() || !std::isdigit(static_cast<unsigned char>(text[end + 2])));
      if (!zeroField) return true;
    }
  }
  return false;
}

}  // namespace

// The drain's own file, in any folder.
bool isDrain(std::string_view source) {
  const std::size_t n = kKernelLineSource.size();
  if (source.size() < n || source.substr(source.size() - n) != kKernelLineSource) return false;
  return source.size() == n || source[source.size() - n - 1] == '/';
}

// A source under the kernel's folder: the folder at its start or after a '/'
// (a build may spell the path relative to its own folder, "../../algs/src/").
bool inKernelFolder(std::string_view source) {
  for (std::size_t at = source.find(kKernelSourceFolder); at != std::string_view::npos;
       at = source.find(kKernelSourceFolder, at + 1)) {
    if (at == 0 || source[at - 1] == '/') return true;
  }
  return false;
}

LineRoute routeLine(std::string_view line) {
  // "[LEVEL|function@source,line] text", the level five letters.
  constexpr std::size_t kLevelEnd = 6;
  if (line.size() <= kLevelEnd || line[0] != '[' || line[kLevelEnd] != '|') return LineRoute::kMain;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return LineRoute::kMain;
  const std::string_view where = line.substr(kLevelEnd + 1, close - kLevelEnd - 1);
  const std::size_t at = where.find('@');
  const std::size_t comma = where.rfind(',');
  if (at == std::string_view::npos || comma == std::string_view::npos || comma < at) return LineRoute::kMain;
  const std::string_view source = where.substr(at + 1, comma - at - 1);
  // The drain's warnings of its own (lines lost) are the data server's.
  const bool drainLine = line.substr(1, kLevelEnd - 1) == "DEBUG" && isDrain(source);
  if (!drainLine && !inKernelFolder(source)) return LineRoute::kMain;
  return namesAnAlarm(line.substr(close + 2)) ? LineRoute::kBoth : LineRoute::kKernel;
}

}  // namespace zelor::sim
