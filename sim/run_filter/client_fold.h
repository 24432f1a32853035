#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zelor::sim {

// Folds the lines of clients that come and go, as repeated lines are folded:
// the first line of a kind is shown, the lines of that kind that follow
// within kWindow are counted, and the count is shown when the window ends,
// with the last line counted ("[brevan] 98 more client lines like: ...").
// A kind is a line's words whatever its numbers (the peer's address and
// port, a socket, a slot, a time stamp), except the port after the first
// "port:", which names the server: 29999 and 30003 are two kinds.
class ClientFold {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};

  // Whether the line (source prefix, such as "[brevan] ", and text) is shown
  // now; one not shown is counted. Counts due by `now` come first in `due`.
  bool Take(std::string_view prefix, std::string_view text, Clock::time_point now, std::vector<std::string>& due);
  // The counts whose window has ended by `now`.
  void Due(Clock::time_point now, std::vector<std::string>& out);
  // Every count held (the input has ended).
  void Flush(std::vector<std::string>& out);
  // When the next window ends; Clock::time_point::max() when none is open.
  Clock::time_point NextDue() const;

 private:
  struct Kind {
    std::string shape;
    std::string prefix;
    Clock::time_point since;  // when its line or its count was last shown
    int held = 0;             // lines counted since
    std::string last;         // the last of them
  };
  static std::string countLine(const Kind& kind);

  std::vector<Kind> kinds_;
};

}  // namespace zelor::sim
