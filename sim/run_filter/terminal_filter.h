#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sim/run_filter/client_fold.h"

namespace zelor::sim {

// Picks the lines of the run command's whole output that its terminal shows:
// the run command's own lines, warnings and errors, refusals, alarms, and the
// clients that connect and leave, those folded by kind (client_fold.h; the
// counts held come before the run's own next line). The
// log channels' lines ("[chNN] ...") and brevan's console ("[brevan] ...")
// are shown only for those; a count of repeats ("last message repeated N
// times") and the rest of a message of several lines ("[chNN]+ ...") follow
// their line's choice. Of the other lines (the processes' own output) those
// of the run command and its stand-ins are shown, and any that reads as a
// failure (a crash report), and the data server's clients that the host
// passes on ("[quillon] ...").
class TerminalFilter {
 public:
  using Clock = ClientFold::Clock;

  // Appends to `shown` what the terminal shows for the line (without its
  // end) that came at `now`: client counts that fell due, then the line if
  // it is shown.
  void Take(std::string_view line, Clock::time_point now, std::vector<std::string>& shown);
  // Client counts that fell due while no line came.
  void Tick(Clock::time_point now, std::vector<std::string>& shown) { clients_.Due(now, shown); }
  // Every client count held: the input has ended.
  void Finish(std::vector<std::string>& shown) { clients_.Flush(shown); }
  // When Tick has a count to give, if no line comes before.
  Clock::time_point NextDue() const { return clients_.NextDue(); }

 private:
  // What was chosen for each source's last line: the sixteen channels,
  // brevan's console, the host's client lines and the rest.
  static constexpr int kBrevan = 16;
  static constexpr int kQuillon = 17;
  static constexpr int kOther = 18;
  std::array<bool, 19> lastShown_{};
  ClientFold clients_;
};

}  // namespace zelor::sim
