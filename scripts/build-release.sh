#!/usr/bin/env bash
# Builds the optimised configuration.
#   build-release.sh          what the run command runs (the deliverables and
#                             the stand-ins it starts)
#   build-release.sh --all    everything, benchmarks included (scripts/bench.sh)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelor-ccache}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELOR_TESTS=OFF >/dev/null
targets=(quillon vantrel utils quillonPlugin brevan ombrel tramlet
  zelor-plc-host zelor-logview zelor-slide-drive zelor-firmware-stub)
if [ "${1:-}" = --all ]; then
  cmake --build "$top/build/release" -j "$(nproc)"
else
  cmake --build "$top/build/release" -j "$(nproc)" --target "${targets[@]}"
fi
