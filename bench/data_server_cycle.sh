#!/usr/bin/env bash
# The data server's cyclic entry at the 4 ms period, with no network load: the
# stand-in PLC host drives the real data server and kernel through their entry
# points for a number of cycles (default 100000, 400 s) in the isolation
# harness, beside the soak's stand-alone baseline cycle, which shows what the
# machine alone does to a real-time cycle thread. Prints the robot cycle
# call's p50, p99, p99.9 and maximum, the host's longest cycle parts and gaps,
# the baseline's gaps, and the host's gaps as a ratio of the baseline's.
# Not a test: run by hand or by scripts/bench.sh.
#   bench/data_server_cycle.sh [--cycles N] [build dir, default build/release]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cycles=100000
if [ "${1:-}" = --cycles ]; then
  cycles=${2:?--cycles needs a number}
  shift 2
fi
[[ $cycles =~ ^[0-9]+$ && $cycles -ge 100 ]] || { echo "data_server_cycle.sh: --cycles must be a whole number >= 100" >&2; exit 2; }
build=$(cd "${1:-$top/build/release}" && pwd)
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" --cycles "$cycles" "$build"
fi
# shellcheck source=/dev/null
source "$top/config/paths.env"
work=$(mktemp -d)
trap 'kill -KILL ${host:-} ${baseline:-} 2>/dev/null || true; rm -rf "$work"' EXIT
# The harness's installation root is all the host and the data server need.

"$build/bench/soak_baseline_cycle" >"$work/baseline.out" 2>&1 &
baseline=$!
"$build/sim/zelor-plc-host" --key 0x5A01 --data-server --quillon "$build/svr/libquillon.so" \
  --fifo-log "$work/quillon.log" --cycles "$cycles" --start-joints 0,-90,-50,0 \
  >"$work/host.out" 2>"$work/host.err" &
host=$!
status=0
wait "$host" || status=$?
host=
kill -TERM "$baseline" 2>/dev/null || true
wait "$baseline" 2>/dev/null || true
baseline=
if [ "$status" -ne 0 ]; then
  echo "data_server_cycle.sh: the host failed ($status)" >&2
  cat "$work/host.err" >&2
  exit 1
fi

echo "cycles: $cycles at 4 ms"
grep -E "^plc host: (RTSStartRobot calls|longest cycle parts|longest gap|cycles )" "$work/host.err" || true
baseline_line=$(grep "^baseline cycle: gaps" "$work/baseline.out" | tail -1)
echo "$baseline_line"
grep -v "^baseline cycle: gaps" "$work/baseline.out" || true
# The gaps between cycle starts of both, side by side.
host_gaps=$(grep "^plc host: longest gap" "$work/host.err" | tail -1)
read -r hp50 hp99 < <(sed -E 's/.* p50 ([0-9.]+) us p99 ([0-9.]+) us.*/\1 \2/' <<<"$host_gaps")
hmax=$(sed -E 's/.*cycle starts ([0-9.]+) us.*/\1/' <<<"$host_gaps")
read -r bp50 bp99 bmax < <(sed -E 's/.* p50 ([0-9.]+) us p99 ([0-9.]+) us max ([0-9.]+) us.*/\1 \2 \3/' <<<"$baseline_line")
awk -v hp50="$hp50" -v hp99="$hp99" -v hmax="$hmax" -v bp50="$bp50" -v bp99="$bp99" -v bmax="$bmax" 'BEGIN {
  printf "%-22s %10s %10s %10s\n", "gaps between starts", "p50 us", "p99 us", "max us"
  printf "%-22s %10s %10s %10s\n", "host", hp50, hp99, hmax
  printf "%-22s %10s %10s %10s\n", "baseline", bp50, bp99, bmax
  # The lateness over the period, host against baseline.
  printf "%-22s %10.2f %10.2f %10.2f\n", "host / baseline", hp50 / bp50, hp99 / bp99, hmax / bmax
  printf "%-22s %10.0f %10.0f %10.0f\n", "late over 4 ms: host", hp50 - 4000, hp99 - 4000, hmax - 4000
  printf "%-22s %10.0f %10.0f %10.0f\n", "late over 4 ms: base", bp50 - 4000, bp99 - 4000, bmax - 4000
}'
