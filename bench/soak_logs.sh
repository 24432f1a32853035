#!/usr/bin/env bash
# Log rates of the whole stack while a program moves the arm continuously with
# Sync() after each move, inside the isolation harness: the stand-in PLC host
# with the real data server and kernel (its output copied as the run command
# copies it: the data server's log and the kernel's file apart), and brevan.
# Prints the bytes per second of the data server's log, the kernel's file and
# the log channels, and one pass/fail line (targets: the data server's log
# under 8 KB/s, the channels under 2 KB/s, the start-up lines kept). Not a
# test: run by hand or by scripts/bench.sh.
#   bench/soak_logs.sh [--seconds N, default 60] [build dir, default build/release]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=60
if [ "${1:-}" = --seconds ]; then
  seconds=${2:?--seconds needs a number}
  shift 2
fi
[[ $seconds =~ ^[0-9]+$ && $seconds -ge 5 ]] || { echo "soak_logs.sh: --seconds must be a whole number >= 5" >&2; exit 2; }
build=$(cd "${1:-$top/build/release}" && pwd)
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" --seconds "$seconds" "$build"
fi
# shellcheck source=/dev/null
source "$top/config/paths.env"
work=$(mktemp -d)
"$top/scripts/install-root.sh" "$build" >/dev/null
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.tcache_count=0"

trap 'kill -TERM ${brevan:-} ${host:-} 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/sim/zelor-plc-host" --key 0x5A00 --data-server --quillon "$build/svr/libquillon.so" \
  --fifo-log "$work/quillon.log" --fifo-kernel-log "$work/kernel.log" --start-joints 0,-90,-50,0 \
  >"$work/host.stdout" 2>"$work/host.stderr" &
host=$!
for _ in $(seq 300); do
  grep -q "Quillon started" "$work/quillon.log" 2>/dev/null && break
  sleep 0.1
done
(cd "$work" && exec "$build/modules/brevan") >/dev/null 2>"$work/brevan.stderr" &
brevan=$!
status=0
"$build/bench/soak_log_rates" "$seconds" "$work/quillon.log" "$work/kernel.log" || status=$?
if [ $status -ne 0 ]; then
  tail -n 5 "$work/host.stderr" "$work/brevan.stderr" 2>/dev/null | sed 's/^/    /'
fi
exit $status
