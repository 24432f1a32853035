#!/usr/bin/env bash
# Builds the controller, prepares the installation root and starts it in
# simulation on loopback, in the foreground. Ctrl-C stops everything it started.
#   run.sh          the terminal shows the run's own lines, warnings and
#                   errors, alarms, and the clients that come and go; every
#                   line goes into /tmp/zelor_run.log
#   run.sh --all    the terminal shows every line (so does ZELOR_RUN_ALL=1)
# ZELOR_RUN_BUILD=DIR runs that build as it is, without building first (the
# status-read benchmark starts the run this way, beside its own build).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

show=()
case "${1:-}" in
  --all) show=(--all) ;;
  "") ;;
  *)
    echo "usage: run.sh [--all]" >&2
    exit 2
    ;;
esac
[ "${ZELOR_RUN_ALL:-}" != 1 ] || show=(--all)

# The processes share this machine's network, and the data server configures
# the controller's second Ethernet port, an interface named eth2 (with the
# default project: address 192.168.2.6/24 and a default route through
# 192.168.2.6). Where the machine has such an interface it would be
# re-addressed: stop unless the user asks for it.
if grep -q "^ *eth2:" /proc/net/dev && [ "${ZELOR_ALLOW_ETH2:-}" != 1 ]; then
  echo "run.sh: this machine has a network interface named eth2, which the data server would re-address" >&2
  echo "run.sh: (the default project sets 192.168.2.6/24 on it); ZELOR_ALLOW_ETH2=1 ./scripts/run.sh runs anyway" >&2
  exit 2
fi

if [ -n "${ZELOR_RUN_BUILD:-}" ]; then
  build=$(cd "$ZELOR_RUN_BUILD" && pwd)
else
  "$top/scripts/build-release.sh"
  build="$top/build/release"
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

"$top/scripts/install-root.sh" "$build"

# The processes share private IPC and PID namespaces, so stopping them leaves
# no queue and no background process behind; their ports stay on the host's
# loopback. The host-tool stubs come first on the PATH of every process.
# The run's whole output passes one filter (sim/run_filter/), which writes
# every line into /tmp/zelor_run.log and shows the lines that tell what the
# controller does. It leaves Ctrl-C to the run and ends after its last line.
$SUDO env PATH="$top/sim/host_tools:$PATH" ZELOR_HOST_TOOLS_LOG=/tmp/zelor_host_tools.log \
  ZELOR_SIM_SLIDE="${ZELOR_SIM_SLIDE:-}" \
  unshare --ipc --pid --fork --kill-child --mount --mount-proc -- "$top/scripts/run-processes.sh" "$build" 2>&1 |
  "$build/sim/zelor-run-filter" --log /tmp/zelor_run.log "${show[@]}"
