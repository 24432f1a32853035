#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zelor::log {

// Collapses repeated lines of one sink. A line identical to the one before
// is counted, not written: "last message repeated N times" follows when a
// different line comes or, while the copies go on, at most once a second.
// A group of up to kMaxPeriod lines that comes again and again (a cycle that
// logs the same few lines every time) is written twice, then counted the same
// way as "last P messages repeated N times". When a group breaks off midway,
// its lines held back are written before the new line, so no line is lost.
// Not thread-safe: each sink calls it under its lock. Header-only: the PLC
// host stand-in uses it without the log library.
class RepeatCollapser {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReportPeriod{1};
  static constexpr std::size_t kMaxPeriod = 16;

  // What to write, in order, for one line (without line ends).
  using Lines = std::vector<std::string>;

  Lines accept(std::string_view line, Clock::time_point now) {
    Lines out;
    if (period_ > 0) {
      if (line == history_[history_.size() - period_]) {
        remember(line);
        ++held_;
        if (now - lastReport_ >= kReportPeriod) report(out, now);
        return out;
      }
      // The group broke off: its full rounds are counted, the rest written.
      if (held_ >= period_) report(out, now);
      for (std::size_t i = history_.size() - held_; i < history_.size(); ++i) out.push_back(history_[i]);
      period_ = 0;
      held_ = 0;
    }
    if (!history_.empty() && line == history_.back()) {
      remember(line);
      period_ = 1;
      held_ = 1;
      if (now - lastReport_ >= kReportPeriod) report(out, now);
      return out;
    }
    out.emplace_back(line);
    remember(line);
    lastReport_ = now;
    period_ = repeatedGroup();
    held_ = 0;
    return out;
  }

  // The count due once a period has passed since the last report (nothing
  // otherwise): for sinks with a timer, so that the count of copies that
  // stopped is not held back until the next line.
  Lines flush(Clock::time_point now) {
    Lines out;
    if (period_ > 0 && held_ >= period_ && now - lastReport_ >= kReportPeriod) report(out, now);
    return out;
  }

  // Everything held back, now: the count of the full rounds, then the lines
  // of a round broken off. For a sink that ends or changes its target.
  Lines drain(Clock::time_point now) {
    Lines out;
    if (period_ == 0) return out;
    if (held_ >= period_) report(out, now);
    for (std::size_t i = history_.size() - held_; i < history_.size(); ++i) out.push_back(history_[i]);
    held_ = 0;
    return out;
  }

  // Appended to the count lines: for a sink whose lines carry their own ends.
  void setSummaryEnd(std::string_view end) { summaryEnd_ = end; }

  static std::string summaryText(std::size_t period, std::uint64_t repeats) {
    const std::string times = " repeated " + std::to_string(repeats) + " times";
    if (period == 1) return "last message" + times;
    return "last " + std::to_string(period) + " messages" + times;
  }

 private:
  void remember(std::string_view line) {
    history_.emplace_back(line);
    if (history_.size() > 2 * kMaxPeriod) history_.pop_front();
  }

  // The shortest group length p >= 2 whose last two rounds are the last 2p
  // lines, or 0.
  std::size_t repeatedGroup() const {
    const std::size_t n = history_.size();
    for (std::size_t p = 2; p <= kMaxPeriod && 2 * p <= n; ++p) {
      bool same = true;
      for (std::size_t i = 0; i < p && same; ++i) same = history_[n - 1 - i] == history_[n - 1 - p - i];
      if (same) return p;
    }
    return 0;
  }

  void report(Lines& out, Clock::time_point now) {
    const std::uint64_t rounds = held_ / period_;
    if (rounds == 0) return;
    out.push_back(summaryText(period_, rounds) + summaryEnd_);
    held_ %= period_;
    lastReport_ = now;
  }

  std::deque<std::string> history_;
  std::size_t period_ = 0;  // length of the group being counted; 0: none
  std::uint64_t held_ = 0;  // lines counted and not written since the last report
  Clock::time_point lastReport_{};
  std::string summaryEnd_;
};

}  // namespace zelor::log
