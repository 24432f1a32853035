#include "bench/soak/soak_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "bench/soak/clients.h"
#include "bench/soak/constants.h"
#include "bench/soak/text_file.h"

namespace zelor::bench::soak {

// Exchange failures outside the phases that drop on purpose.
void Soak::checkExchanges() {
  const auto counts = watch_.counts();
  long unplanned = 0, planned = 0, slow = 0, late = 0;
  std::string byKind, waits;
  for (int k = 0; k < kPhaseKinds; ++k) {
    const bool onPurpose = k == static_cast<int>(PhaseKind::kGarbage) || k == static_cast<int>(PhaseKind::kStop);
    (onPurpose ? planned : unplanned) += counts[k].failed;
    slow += counts[k].slow;
    late += counts[k].late;
    byKind += std::string(k ? ", " : "") + kindName(k) + " " + std::to_string(counts[k].failed);
    waits += std::string(k ? ", " : "") + kindName(k) + " " + std::to_string(counts[k].recordWaits);
  }
  std::printf("    exchange failures by phase: %s; slow or refused replies %ld, late replies thrown away %ld\n",
              byKind.c_str(), slow, late);
  std::printf("    feedback stream waits for a valid real-time record (brevan, a line per 3 s of waiting): %s\n",
              waits.c_str());
  for (const std::string& e : watch_.examples()) std::printf("      %s\n", e.c_str());
  v_.check(unplanned == 0, "no exchange failure outside the garbage and stop phases (" + std::to_string(unplanned) +
                               "; in them " + std::to_string(planned) + ")");
}

// Settings written during the run read back as last written: each file
// parses and holds the last mark acknowledged (or the last sent, whose
// answer may have been lost); the data port gives the same back where it
// reads the file. The ledger goes to the work dir for the check after the
// restarts.
void Soak::checkSettings() {
  bool ok = true;
  long writes = 0;
  std::ofstream ledgerFile(work_ + "/settings_ledger.txt", std::ios::trunc);
  for (const SettingsLedger::Entry& e : ledger_.entries()) {
    writes += e.acknowledged;
    const long onDisk = markOf(readText(e.path));
    long served = onDisk;
    if (e.route == "/process/auxJoint/structure") {
      const std::string reply = exchangeOnce(12345, httpRequest("GET", e.route, ""), 2000ms);
      const std::size_t body = reply.find("\r\n\r\n");
      served = answered200(reply) && body != std::string::npos ? markOf(reply.substr(body + 4)) : -3;
    }
    const bool fine = e.acknowledged > 0 && (onDisk == e.acknowledged || onDisk == e.sent) && served == onDisk;
    std::printf("    %s: %ld writes acknowledged (%ld sent); file mark %ld, port mark %ld    %s\n", e.path.c_str(),
                e.acknowledged, e.sent, onDisk, served, fine ? "ok" : "MISSED");
    ok = ok && fine;
    ledgerFile << e.path << " " << e.acknowledged << " " << e.sent << "\n";
  }
  v_.check(ok && writes > 0,
           "settings written during the run read back intact (" + std::to_string(writes) + " writes)");
}

// Resident memory flat: the slope over the samples from the end of the
// first round on (every kind of phase has run once; its first run grows
// the pools it uses) below 1 % per hour, no sample above the first by 5 %
// or 4 MiB.
void Soak::checkMemory() {
  const Sample& base = samples_.front();
  for (const auto& [n, p] : base.processes) {
    std::vector<std::pair<double, double>> points;
    long highest = p.rssKiB;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const auto q = samples_[i].processes.find(n);
      if (q == samples_[i].processes.end()) continue;
      highest = std::max(highest, q->second.rssKiB);
      if (i >= kFirstRoundSamples) {
        points.emplace_back(samples_[i].minutes / 60.0, static_cast<double>(q->second.rssKiB));
      }
    }
    double slope = 0;
    if (points.size() >= 2) {
      double mx = 0, my = 0;
      for (const auto& [x, y] : points) {
        mx += x;
        my += y;
      }
      mx /= points.size();
      my /= points.size();
      double sxy = 0, sxx = 0;
      for (const auto& [x, y] : points) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
      }
      slope = sxx > 0 ? sxy / sxx : 0;
    }
    const long rise = highest - p.rssKiB;
    const bool flat = (points.size() < 2 || slope <= kRssSlopePerHour * static_cast<double>(p.rssKiB)) &&
                      rise <= std::max<long>(kRssRiseKiB, static_cast<long>(kRssRiseFraction * p.rssKiB));
    char line[200];
    std::snprintf(line, sizeof line, "%s memory flat: %ld KiB, highest +%ld KiB, slope %.0f KiB/h (%zu points)",
                  n.c_str(), p.rssKiB, rise, slope, points.size());
    v_.check(flat, line);
  }
}

// From the idle minute on (the start-up's own gaps are printed before it):
// the cycle itself never waits long enough to make a gap over the limit,
// and its gaps between starts are what this machine gives a stand-alone
// cycle with the same scheduling, measured in the same run: these
// processors are at times descheduled for tens of milliseconds, which no
// cycle escapes. A wait is a cycle's time off its processor; the time the
// machine took the processor away counts as processor time, which is
// printed, not checked.
void Soak::checkCycle() {
  double gap = -1, waited = -1, processor = -1, cycle = -1, baseGap = -1;
  for (const Sample& s : samples_) {
    gap = std::max(gap, s.windowGapMs);
    waited = std::max(waited, s.waitedCycleMs);
    processor = std::max(processor, s.cycleProcessorMs);
    cycle = std::max(cycle, s.longestCycleMs);
    baseGap = std::max(baseGap, s.baseWindowGapMs);
  }
  char line[400];
  std::snprintf(line, sizeof line,
                "no cycle waited long enough to make a gap over %.0f ms by itself (%.0f ms): longest wait in a "
                "cycle %.1f ms (longest cycle %.1f ms, most processor time of a cycle %.1f ms)",
                kGapLimitMs, kWaitLimitMs, waited, cycle, processor);
  v_.check(waited >= 0 && cycle > 0 && waited <= kWaitLimitMs, line);
  if (samples_.empty()) return;
  const Sample& last = samples_.back();
  std::printf(
      "    gaps between cycle starts: host p50 %.3f p99 %.3f longest %.1f ms, over two periods %lld; "
      "stand-alone cycle p50 %.3f p99 %.3f longest %.1f ms, over two periods %lld\n",
      last.gapP50Ms, last.gapP99Ms, gap, last.longGaps, last.baseP50Ms, last.baseP99Ms, baseGap, last.baseLongGaps);
  const double ratio = last.baseP99Ms > 0 ? last.gapP99Ms / last.baseP99Ms : -1;
  std::snprintf(line, sizeof line,
                "no gap between cycle starts over %.0f ms, or gaps as the stand-alone cycle's: p99 %.3f ms <= "
                "%.2f x %.3f ms (ratio %.2f)",
                kGapLimitMs, last.gapP99Ms, kGapRatio, last.baseP99Ms, ratio);
  v_.check(gap > 0 && (gap <= kGapLimitMs || (ratio > 0 && ratio <= kGapRatio)), line);
}

int Soak::unexpectedHostLines(const std::string& text) {
  static const char* kNormal[] = {"plc host: cycling",
                                  "plc host: cycles ",
                                  "plc host: longest gap",
                                  "plc host: since the last report",
                                  "plc host: longest cycle parts",
                                  "plc host: RTSStartRobot calls",
                                  "plc host: holding",
                                  "plc host: released",
                                  "plc host: RTSCreateParameter returned 1"};
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("plc host:", 0) != 0) continue;
    if (std::none_of(std::begin(kNormal), std::end(kNormal), [&](const char* ok) { return line.rfind(ok, 0) == 0; })) {
      std::printf("    host: %s\n", line.c_str());
      ++n;
    }
  }
  return n;
}

}  // namespace zelor::bench::soak
