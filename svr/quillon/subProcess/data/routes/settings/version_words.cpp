#include "svr/quillon/subProcess/data/routes/settings/version_words.h"

#include <fmt/format.h>

namespace version_words {

std::string servoText(std::uint16_t half) {
  const unsigned b0 = half & 0xffu;
  const unsigned b1 = (half >> 8) & 0xffu;
  return fmt::format("{}.{}.{}.{}", b0 >> 4, b0 & 15u, b1 >> 4, b1 & 15u);
}

std::string ioBoardText(std::uint32_t word) {
  return fmt::format("{}.{}.{}.{}", (word >> 12) & 15u, (word >> 8) & 15u, (word >> 4) & 15u, word & 15u);
}

}  // namespace version_words
