#pragma once

// The argument count a command takes, as one value: every count check of the
// handlers is written with it (isParamsCountOk, counted).

#include <array>
#include <cstddef>
#include <limits>

namespace zelor::modules::rpcExecuteApis {

class ArgCount {
 public:
  static constexpr std::size_t kMaxChoices = 4;

  static constexpr ArgCount exactly(std::size_t n) { return between(n, n); }
  // min <= count <= max; with min above max no count passes.
  static constexpr ArgCount between(std::size_t min, std::size_t max) { return ArgCount(min, max, false); }
  static constexpr ArgCount atLeast(std::size_t n) { return between(n, std::numeric_limits<std::size_t>::max()); }
  static constexpr ArgCount atMost(std::size_t n) { return between(0, n); }
  // No count passes: the rule of a count asked for that no list can have.
  static constexpr ArgCount none() { return between(1, 0); }
  // An even count, min <= count <= max: pairs of arguments.
  static constexpr ArgCount evenBetween(std::size_t min, std::size_t max) { return ArgCount(min, max, true); }
  // One of the counts given.
  template <typename... Counts>
  static constexpr ArgCount oneOf(Counts... counts) {
    static_assert(sizeof...(Counts) >= 1 && sizeof...(Counts) <= kMaxChoices, "one to kMaxChoices counts");
    ArgCount rule(1, 0, false);
    rule.choices_ = {static_cast<std::size_t>(counts)...};
    rule.choiceCount_ = sizeof...(Counts);
    return rule;
  }

  constexpr bool allows(std::size_t count) const {
    if (choiceCount_ > 0) {
      for (std::size_t i = 0; i < choiceCount_; ++i) {
        if (choices_[i] == count) return true;
      }
      return false;
    }
    return min_ <= count && count <= max_ && (!even_ || count % 2 == 0);
  }

 private:
  constexpr ArgCount(std::size_t min, std::size_t max, bool even) : min_(min), max_(max), even_(even) {}

  std::size_t min_;
  std::size_t max_;
  bool even_;
  std::array<std::size_t, kMaxChoices> choices_{};
  std::size_t choiceCount_ = 0;  // oneOf: the choices in use; the bounds do not count
};

}  // namespace zelor::modules::rpcExecuteApis
