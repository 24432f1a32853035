#!/usr/bin/env bash
# Builds the optimised configuration.
#   build-release.sh          what the run command runs (the deliverables and
#                             the stand-ins it starts)
#   build-release.sh --all    everything, benchmarks included (scripts/bench.sh)
# The build shows its progress as lines, on a terminal as in a log: ninja's
# "[n/m] ..." step line at most every 10 s (and the last one), a line when no
# step has finished for ZELOR_BUILD_QUIET_SECONDS (30 by default), and the
# compiler's messages as they come.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelor-ccache}"
# Ninja's log of finished steps: none before the first build.
first_note=""
[ -f "$top/build/release/.ninja_log" ] || first_note=" (the first build takes minutes)"
# Configured once: the build itself configures again when a CMake file has
# changed, and a start with nothing to build saves the second it takes.
[ -f "$top/build/release/build.ninja" ] ||
  cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELOR_TESTS=OFF >/dev/null
targets=(quillon vantrel utils quillonPlugin brevan ombrel tramlet
  zelor-plc-host zelor-logview zelor-run-filter zelor-start-probe zelor-slide-drive zelor-firmware-stub)

quiet=${ZELOR_BUILD_QUIET_SECONDS:-30}
step_every=10

# Reads the build's output: step lines thinned, a line for each quiet period,
# everything else as it is.
show_progress() {
  local line pending="" done_steps="" shown=-"$step_every" start=$SECONDS status
  while :; do
    if IFS= read -r -t "$quiet" line; then
      line=$pending$line
      pending=""
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
        done_steps="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
        if ((SECONDS - shown >= step_every)) || [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]; then
          printf '%s\n' "$line"
          shown=$SECONDS
        fi
      else
        printf '%s\n' "$line"
      fi
    else
      status=$?
      if ((status > 128)); then
        # Nothing came for a while: part of a line may have.
        pending+=$line
        echo "build-release.sh: still building, ${done_steps:-no} steps done after $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
        continue
      fi
      [ -z "$pending$line" ] || printf '%s\n' "$pending$line"
      return 0
    fi
  done
}

echo "build-release.sh: building $top/build/release$first_note"
if [ "${1:-}" = --all ]; then
  cmake --build "$top/build/release" -j "$(nproc)" 2>&1 | show_progress
else
  cmake --build "$top/build/release" -j "$(nproc)" --target "${targets[@]}" 2>&1 | show_progress
fi
