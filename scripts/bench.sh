#!/usr/bin/env bash
# Runs every benchmark from the optimised build, each in its own IPC and
# network namespaces (loopback only).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/build-release.sh" --all
for b in "$top"/build/release/bench/*_bench; do
  echo "== $(basename "$b")"
  unshare --ipc --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$b" "$@"
done
echo "== command load"
"$top/bench/command_load.sh" "$top/build/release"
echo "== command load, real data server and kernel"
"$top/bench/command_load.sh" --real "$top/build/release"
echo "== data server cycle, no network load"
"$top/bench/data_server_cycle.sh" "$top/build/release"
echo "== status light load"
"$top/bench/status_light_load.sh" "$top/build/release"
echo "== status reads against a stand-alone baseline"
"$top/bench/status_reads/status_reads.sh" "$top/build/release"
echo "== soak of the whole stack"
"$top/bench/soak.sh" "$top/build/release"
echo "== log rates while a program moves the arm with Sync()"
"$top/bench/soak_logs.sh" "$top/build/release"
