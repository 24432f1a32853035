#!/usr/bin/env bash
# Status reads of the whole stack beside a stand-alone baseline server, in the
# system-test sandbox: the stand-in PLC host with the real data server and
# kernel, brevan, and the baseline on port 5007; then the status_reads client
# times GetPose(), GetAngle(), RobotMode(), the Modbus pose read and
# GET /protocol/exchange against the baseline's query. Not a test: run by hand
# or by scripts/bench.sh.
#   bench/status_reads/status_reads.sh [build dir, default build/release] [client options...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
shift $(($# > 0 ? 1 : 0))
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" "$build" "$@"
fi
work=$(mktemp -d)
host= brevan= baseline=
# The client on the last processor and the baseline on the one before it:
# left to the scheduler, the baseline sometimes shares the client's processor
# and answers without a cross-processor wake-up, which no hop of the stack
# gets, and the ratios then swing from run to run with the placement.
client_cpu=() baseline_cpu=()
cpus=$(nproc)
if [ "$cpus" -ge 3 ]; then
  client_cpu=(taskset -c $((cpus - 1)))
  baseline_cpu=(taskset -c $((cpus - 2)))
fi
trap 'kill -TERM $host $brevan $baseline 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"${baseline_cpu[@]}" "$build/bench/status_reads_baseline" 5007 &
baseline=$!
"$build/sim/zelor-plc-host" --key 0x5A10 --data-server --quillon "$build/svr/libquillon.so" \
  --fifo-log "$work/quillon.log" --start-joints 0,-90,-50,0 >"$work/host.stdout" 2>"$work/host.stderr" &
host=$!
for _ in $(seq 300); do
  grep -q "Quillon started" "$work/quillon.log" 2>/dev/null && break
  sleep 0.1
done
(cd "$work" && exec "$build/modules/brevan") >/dev/null 2>"$work/brevan.stderr" &
brevan=$!
# Every port listens, and the status record behind RobotMode() is written.
for _ in $(seq 600); do
  ready=1
  for port in 5007 29999 30003 502 12345; do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { ready=0; break; }
  done
  [ $ready = 1 ] && break
  sleep 0.1
done
# The command ports hold one client each: the probes above must be gone.
sleep 1
# The host's counters since its start-up are reported now, so that its next
# report covers the reads alone.
report() {
  local before
  before=$(grep -c "longest cycle parts" "$work/host.stderr" || true)
  kill -USR2 $host
  for _ in $(seq 100); do
    [ "$(grep -c "longest cycle parts" "$work/host.stderr" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
}
report
rc=0
"${client_cpu[@]}" "$build/bench/status_reads" "$@" || rc=$?
# The cycle while the reads ran ("since the last report": the longest gap
# between cycle starts, the longest wait inside a cycle, for the kernel call
# lock among others); the other figures count from the host's start.
report
echo "cycle while reading:"
grep "plc host: " "$work/host.stderr" | tail -5
exit $rc
