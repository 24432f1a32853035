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

LineRoute routeLine(std::string_view line) {
  // "[DEBUG|function@source,line] text"
  constexpr std::string_view kLevel = "[DEBUG|";
  if (line.substr(0, kLevel.size()) != kLevel) return LineRoute::kMain;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return LineRoute::kMain;
  const std::string_view where = line.substr(kLevel.size(), close - kLevel.size());
  const std::size_t at = where.find('@');
  const std::size_t comma = where.rfind(',');
  if (at == std::string_view::npos || comma == std::string_view::npos || comma < at) return LineRoute::kMain;
  const std::string_view source = where.substr(at + 1, comma - at - 1);
  // The file itself, in any folder.
  if (source.size() < kKernelLineSource.size() ||
      source.substr(source.size() - kKernelLineSource.size()) != kKernelLineSource ||
      (source.size() > kKernelLineSource.size() && source[source.size() - kKernelLineSource.size() - 1] != '/')) {
    return LineRoute::kMain;
  }
  return namesAnAlarm(line.substr(close + 2)) ? LineRoute::kBoth : LineRoute::kKernel;
}

}  // namespace zelor::sim
