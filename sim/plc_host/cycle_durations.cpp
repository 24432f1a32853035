/*
 * Keeps a histogram of call durations in 1 us bins, with the last bin collecting everything
 * longer, plus the count and the longest duration, and reads percentiles from it.
 */
#include "sim/plc_host/cycle_durations.h"

#include <algorithm>
#include <cmath>

namespace zelor::sim {

void CycleDurations::Add(std::int64_t ns) {
  if (ns < 0) ns = 0;
  const std::int64_t bin = std::min<std::int64_t>(ns / 1000, kBins - 1);
  ++bins_[static_cast<std::size_t>(bin)];
  ++count_;
  maxNs_ = std::max(maxNs_, ns);
}

double CycleDurations::PercentileUs(double share) const {
  if (count_ == 0) return 0.0;
  // Share 0.99 of 250 calls wants 248 (the ceiling of 247.5); the bin where the running count
  // reaches 248 gives its upper edge in us.
  const auto wanted = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(count_)));
  std::uint64_t seen = 0;
  for (int i = 0; i < kBins; ++i) {
    seen += bins_[static_cast<std::size_t>(i)];
    // The upper edge of the bin, but never beyond the longest call seen.
    if (seen >= std::max<std::uint64_t>(wanted, 1)) return std::min(static_cast<double>(i + 1), MaxUs());
  }
  return MaxUs();
}

}  // namespace zelor::sim
