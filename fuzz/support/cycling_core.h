#pragma once

// The core sub-process with its parameters, cycling the real kernel every
// 4 ms, for targets whose inputs reach the core. The kernel's prints go to
// /dev/null.

#include <cstdio>
#include <cstdlib>

#include "tests/svr/support/core_rig.h"

namespace zelor::fuzz {

inline zelor::test::CoreRig* startCyclingCore() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  auto* rig = new zelor::test::CoreRig();
  rig->registerCore();
  rig->giveParameters();
  rig->startCycling();
  return rig;
}

}  // namespace zelor::fuzz
