#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelor::log {

// Header-only: the PLC host stand-in uses it without the log library.
// Collapses identical consecutive lines of one sink: the first copy is
// written, the copies after it only counted, and "last message repeated N
// times" is written when a different line comes or, while the copies go on,
// at most once a second. Not thread-safe: each sink calls it under its lock.
class RepeatCollapser {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportPeriod{1};

  struct Verdict {
    std::string summary;  // to write first when not empty (no line end)
    bool writeLine;       // whether the line itself is written
  };

  // One line (without its line end) arriving at `now`.
  Verdict accept(std::string_view line, Clock::time_point now) {
    if (haveLast_ && line == last_) {
      ++repeats_;
      if (now - lastReport_ < kReportPeriod) return {{}, false};
      Verdict verdict{summaryText(repeats_), false};
      repeats_ = 0;
      lastReport_ = now;
      return verdict;
    }
    Verdict verdict{repeats_ > 0 ? summaryText(repeats_) : std::string(), true};
    last_.assign(line);
    haveLast_ = true;
    repeats_ = 0;
    lastReport_ = now;
    return verdict;
  }
  // The count still unreported once a period has passed since the last
  // report (empty otherwise): for sinks with a timer, so that the count of a
  // run of copies that stopped is not held back until the next line.
  std::string flush(Clock::time_point now) {
    if (repeats_ == 0 || now - lastReport_ < kReportPeriod) return {};
    std::string summary = summaryText(repeats_);
    repeats_ = 0;
    lastReport_ = now;
    return summary;
  }

  static std::string summaryText(std::uint64_t repeats) {
    return "last message repeated " + std::to_string(repeats) + " times";
  }

 private:
  std::string last_;
  bool haveLast_ = false;
  std::uint64_t repeats_ = 0;
  Clock::time_point lastReport_{};
};

}  // namespace zelor::log
