#!/usr/bin/env bash
# The status-light thread's cost to the robot cycle: the data server in the
# PLC-runtime stand-in with the recording kernel, in the system-test sandbox,
# one quiet run and one with kernel alarm byte 0 set and the teach button
# toggled every 100 ms. Prints the host's RTSStartRobot p50, p99 and max of
# both runs and the ratio of the p50s (target: at most 1.2). Not a test: run
# by hand or from scripts/bench.sh.
#   bench/status_light_load.sh [build dir, default build/release] [seconds per run, default 30]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-30}
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" "$build" "$seconds"
fi

key=0x5A60
work=$(mktemp -d)
host=
trap '[ -n "$host" ] && kill -TERM "$host" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# One run: its name, then the kernel's control text; "toggle" as a third
# argument toggles the teach button meanwhile. Leaves the host's report line
# in $work/<name>.report.
run() {
  local name=$1 control=$2 toggle=${3:-}
  export ZELOR_RECORDING_KERNEL_DIR="$work/$name.kernel"
  mkdir -p "$ZELOR_RECORDING_KERNEL_DIR"
  printf '%b' "$control" > "$ZELOR_RECORDING_KERNEL_DIR/control"
  "$build/sim/zelor-plc-host" --key "$key" --data-server --quillon "$build/svr/libquillon.so" \
    --vantrel "$build/sim/recording_kernel/libvantrel.so" --fifo-log "$work/$name.log" 2>"$work/$name.err" &
  host=$!
  for _ in $(seq 600); do
    grep -q "Quillon started" "$work/$name.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "Quillon started" "$work/$name.log" || { echo "$name: the data server did not start" >&2; exit 1; }
  if [ -n "$toggle" ]; then
    "$build/bench/status_light_teach_toggle" "$key" "$seconds" 100 >/dev/null
  else
    sleep "$seconds"
  fi
  kill -TERM "$host"
  wait "$host" || { echo "$name: the host failed" >&2; cat "$work/$name.err" >&2; exit 1; }
  host=
  grep "RTSStartRobot calls" "$work/$name.err" > "$work/$name.report" ||
    { echo "$name: no report from the host" >&2; exit 1; }
}

# "... p50 X us p99 Y us max Z us": the three figures.
figures() { sed -E 's/.* p50 ([0-9.]+) us p99 ([0-9.]+) us max ([0-9.]+) us.*/\1 \2 \3/' "$work/$1.report"; }

run quiet ''
run loaded 'alarms 01\nreply 225 r 00\n' toggle

read -r q50 q99 qmax < <(figures quiet)
read -r l50 l99 lmax < <(figures loaded)
printf '%-8s %10s %10s %10s\n' run 'p50 us' 'p99 us' 'max us'
printf '%-8s %10s %10s %10s\n' quiet "$q50" "$q99" "$qmax"
printf '%-8s %10s %10s %10s\n' loaded "$l50" "$l99" "$lmax"
awk -v q="$q50" -v l="$l50" 'BEGIN {
  if (q <= 0) { print "p50 ratio: quiet p50 is 0, no ratio"; exit }
  r = l / q
  printf "p50 ratio loaded/quiet: %.2f (target <= 1.2: %s)\n", r, (r <= 1.2 ? "met" : "MISSED")
}'
