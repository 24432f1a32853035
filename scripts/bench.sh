#!/usr/bin/env bash
# Runs every benchmark from the optimised build, each in its own IPC and
# network namespaces (loopback only). A benchmark that misses its target or
# fails does not stop the others; the run ends with the list of those that
# did and exit status 1.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/build-release.sh" --all
missed=()
run() {
  local name=$1
  shift
  echo "== $name"
  "$@" || missed+=("$name")
}
for b in "$top"/build/release/bench/*_bench; do
  run "$(basename "$b")" unshare --ipc --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$b" "$@"
done
run "command load" "$top/bench/command_load.sh" "$top/build/release"
run "command load, real data server and kernel" "$top/bench/command_load.sh" --real "$top/build/release"
run "data server cycle, no network load" "$top/bench/data_server_cycle.sh" "$top/build/release"
run "status light load" "$top/bench/status_light_load.sh" "$top/build/release"
run "status reads against the echo floor and a minimal HTTP server" \
  "$top/bench/status_reads/status_reads.sh" "$top/build/release"
run "soak of the whole stack" "$top/bench/soak.sh" "$top/build/release"
run "log rates while a program moves the arm with Sync()" "$top/bench/soak_logs.sh" "$top/build/release"
if [ ${#missed[@]} -gt 0 ]; then
  echo "missed a target or failed: ${missed[*]}"
  exit 1
fi
echo "no benchmark failed or reported a missed target"
