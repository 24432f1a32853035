#!/usr/bin/env bash
# A day's session on the run command's terminal, made the same each time:
# the start, 100 short-lived clients of 29999, a few documented requests
# (an enable and a move, GetErrorID(), the pallet parameters before they are
# written, a coil read without a Modbus connection, RunScript of a project
# that does not exist, the pendant's automatic mode under "tp"), then Ctrl-C.
# Prints how many lines the terminal showed, and how many the run wrote.
# Run it in a sandbox, as the tests run the stack:
#   tests/harness/isolate.sh bench/terminal_day.sh [--show] [build dir, default build/release]
# --show prints the terminal's lines after the counts.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
show=""
[ "${1:-}" != --show ] || { show=1; shift; }
build=$(cd "${1:-$top/build/release}" && pwd)
terminal=/tmp/terminal_day.txt
log=/tmp/zelor_run.log
rm -f "$terminal" "$log"

"$top/scripts/install-root.sh" "$build" >/dev/null
# The run in a session of its own, so that Ctrl-C can be sent to its whole
# group as a terminal sends it; with SIGINT taken as in a terminal's
# foreground (a background job of this script would ignore it).
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
signal.signal(signal.SIGQUIT, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' setsid bash -c 'unshare --ipc --pid --fork --kill-child --mount --mount-proc -- "$1/scripts/run-processes.sh" "$2" 2>&1 |
  "$2/sim/zelor-run-filter" --log "$3"' _ "$top" "$build" "$log" >"$terminal" &
run=$!
deadline=$((SECONDS + 180))
until grep -q "controller running" "$terminal"; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "terminal_day.sh: the run never said running" >&2; cat "$terminal" >&2; exit 1; }
  sleep 0.2
done

python3 - <<'PY'
import socket
for _ in range(100):
    with socket.create_connection(("127.0.0.1", 29999)) as s:
        s.sendall(b"RobotMode()")
        reply = b""
        while not reply.endswith(b";"):
            got = s.recv(256)
            if not got:
                break
            reply += got
PY
printf 'EnableRobot()' | nc -q 1 127.0.0.1 29999 >/dev/null
printf 'MovJ(250,50,0,0)Sync()' | nc -q 10 127.0.0.1 30003 >/dev/null
printf 'GetErrorID()' | nc -q 1 127.0.0.1 29999 >/dev/null
curl -s -o /dev/null http://127.0.0.1:12345/process/pallet/matrixParams
printf 'GetCoils(0,0,1)' | nc -q 1 127.0.0.1 29999 >/dev/null
printf 'RunScript(nothere)' | nc -q 1 127.0.0.1 29999 >/dev/null
curl -s -o /dev/null -X POST -d '{"name":"","mode":"tp"}' http://127.0.0.1:12345/settings/function/remoteControl
curl -s -o /dev/null -X POST -d '{"value":"auto"}' http://127.0.0.1:12345/panel/autoManual
curl -s -o /dev/null -X POST -d '{"name":"","mode":"tcp"}' http://127.0.0.1:12345/settings/function/remoteControl
sleep 2

kill -INT -- "-$run"
wait "$run" || true
grep -q "controller stopped" "$terminal" || echo "terminal_day.sh: Ctrl-C did not stop the run" >&2
echo "terminal lines: $(wc -l <"$terminal") (client lines among them: $(grep -c -e 'accepted connection' -e 'client ended' -e 'more client lines' "$terminal"))"
echo "lines of the run: $(wc -l <"$log")"
[ -z "$show" ] || cat "$terminal"
