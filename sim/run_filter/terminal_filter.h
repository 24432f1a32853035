#pragma once

#include <array>
#include <string_view>

namespace zelor::sim {

// Picks the lines of the run command's whole output that its terminal shows:
// the run command's own lines, warnings and errors, refusals, alarms, and the
// clients that connect and leave. The log channels' lines ("[chNN] ...") and
// brevan's console ("[brevan] ...") are shown only for those; a count of repeats
// ("last message repeated N times") follows its line's choice. Of the other
// lines (the processes' own output) those of the run command and its
// stand-ins are shown, and any that reads as a failure (a crash report), and
// the data server's clients that the host passes on ("[quillon] ...").
class TerminalFilter {
 public:
  // Whether the line (without its end) is shown.
  bool Shows(std::string_view line);

 private:
  // What was chosen for each source's last line: the sixteen channels,
  // brevan's console and the rest.
  static constexpr int kBrevan = 16;
  static constexpr int kOther = 17;
  std::array<bool, 18> lastShown_{};
};

}  // namespace zelor::sim
