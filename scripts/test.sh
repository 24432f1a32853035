#!/usr/bin/env bash
# Builds the sanitized configuration (AddressSanitizer + UBSan), runs every
# test, then the fuzz smoke (scripts/fuzz.sh --smoke). Benchmarks are built
# here too, so they never rot; they run from the optimised build
# (scripts/bench.sh).
#   --tsan     builds the ThreadSanitizer configuration into build/tsan instead
#              and runs every test there; a race or lock-order report of the
#              test or of any program it starts fails that test.
#   --release  builds the optimised configuration (the run command's and the
#              benchmarks' flags) with the tests into build/release-tests
#              instead and runs every test.
# Warnings fail the build (-Werror) in every configuration.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  --release) mode=release ;;
  *) echo "usage: $0 [--tsan | --release]" >&2; exit 2 ;;
esac

"$top/scripts/setup.sh"

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelor-ccache}"

if [[ $mode == tsan ]]; then
  build="$top/build/tsan"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELOR_TSAN=ON -DZELOR_WERROR=ON \
    -DZELOR_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
  # exitcode fails a test program that reported; the programs a system test
  # starts mostly end by a signal, so their reports fail the test through the
  # tests' FAIL_REGULAR_EXPRESSION (tests/CMakeLists.txt) instead.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:exitcode=66:suppressions=$top/tests/harness/tsan.supp}"
  cd "$build"
  ctest --output-on-failure -j "$jobs"
  exit
fi

if [[ $mode == release ]]; then
  build="$top/build/release-tests"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELOR_TESTS=ON -DZELOR_WERROR=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  cd "$build"
  ctest --output-on-failure -j "$jobs"
  exit
fi

build="$top/build/test"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELOR_SANITIZE=ON -DZELOR_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$jobs"
# Every fuzz target's seed corpus and 2,000 fixed-seed mutations.
"$top/scripts/fuzz.sh" --smoke "$build"
