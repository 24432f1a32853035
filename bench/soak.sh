#!/usr/bin/env bash
# Soak of the whole stack in the isolation harness: the stand-in PLC host with
# the real data server and kernel, and brevan, under the soak program's mixed
# load on every listening port for a bounded time (an idle minute, then move,
# script, garbage-and-drop and stop phases in turn). Prints a table of the
# samples taken at every quiescent point and one pass/fail line. Not a test:
# run by hand or by scripts/bench.sh.
#   bench/soak.sh [--minutes N, default 15] [build dir, default build/release]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=15
if [ "${1:-}" = --minutes ]; then
  minutes=${2:?--minutes needs a number}
  shift 2
fi
[[ $minutes =~ ^[0-9]+$ && $minutes -ge 2 ]] || { echo "soak.sh: --minutes must be a whole number >= 2" >&2; exit 2; }
build=$(cd "${1:-$top/build/release}" && pwd)
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" --minutes "$minutes" "$build"
fi
# shellcheck source=/dev/null
source "$top/config/paths.env"
work=$(mktemp -d)
host_key=0x5A00
# The installed layout, as on the controller: the script interpreter and its
# start script and plug-in are where brevan's RunScript starts them.
"$top/scripts/install-root.sh" "$build" >/dev/null
# The script client's project: bench/soak/soak_script.lua as its one script;
# its global script tells it where its moves and stop files are.
mkdir -p "$work/script" "$ZELOR_PROJECT_DIR/project/soakscript"
cp "$top/bench/soak/soak_script.lua" "$ZELOR_PROJECT_DIR/project/soakscript/src0.lua"
echo "soakDir = \"$work/script\"" > "$ZELOR_PROJECT_DIR/project/soakscript/global.lua"
echo "-- no teach points" > "$ZELOR_PROJECT_DIR/project/soakscript/point.lua"
echo '{"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"}' \
  > "$ZELOR_PROJECT_DIR/project/soakscript/prj.json"
# The feedback streams as the command load sets them, so that the readers
# know each packet's length: 30005 every 8 ms, 30006 every 8 ms with every field.
function_dir="$ZELOR_PROJECT_DIR/settings/function"
mkdir -p "$function_dir"
echo '{"cycle": 8}' > "$function_dir/tcp30005Feedback.json"
python3 - "$function_dir/tcp30006Feedback.json" <<'PY'
import json, sys
keys = list(json.load(open(sys.argv[1])).keys())
json.dump({**{k: True for k in keys if k != "cycle"}, "cycle": 8}, open(sys.argv[1] + ".new", "w"), indent=4)
PY
mv "$function_dir/tcp30006Feedback.json.new" "$function_dir/tcp30006Feedback.json"

# The allocator as the run command sets it (scripts/run-processes.sh): no
# per-thread caches of freed blocks.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.tcache_count=0"

start_stack() {
  : >"$work/quillon.log"
  # Its output line by line: the soak reads the data server's exchange
  # time-outs there as they come.
  stdbuf -oL "$build/sim/zelor-plc-host" --key $host_key --data-server --quillon "$build/svr/libquillon.so" \
    --fifo-log "$work/quillon.log" --fifo-kernel-log "$work/kernel.log" --start-joints 0,-90,-50,0 >>"$work/host.stdout" 2>>"$work/host.stderr" &
  host=$!
  for _ in $(seq 300); do
    grep -q "Quillon started" "$work/quillon.log" 2>/dev/null && break
    sleep 0.1
  done
  (cd "$work" && exec "$build/modules/brevan") >/dev/null 2>>"$work/brevan.stderr" &
  brevan=$!
}

stop_stack() {
  kill -TERM "$brevan" "$host" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$brevan" 2>/dev/null || kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  wait "$brevan" "$host" 2>/dev/null || true
}

wait_ports() {
  for _ in $(seq 600); do
    (exec 3<>/dev/tcp/127.0.0.1/29999) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/12345) 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A burst of settings writes with one process of the stack killed (-9) in
# its middle: the file must then hold the old or a written content, whole.
settings_file="$ZELOR_PROJECT_DIR/settings/function/modbusctrl.json"
kill_in_burst() {  # name pid
  local name=$1 victim=$2 out="$work/burst_$1.out"
  "$build/bench/soak" --settings-burst 10 "$settings_file" >"$out" &
  local burst=$!
  # In the middle: after twenty writes went through.
  for _ in $(seq 200); do [ "$(grep -c acknowledged "$out" 2>/dev/null)" -ge 20 ] && break; sleep 0.05; done
  kill -KILL "$victim" 2>/dev/null || echo "    $name was not running when its kill came"
  wait "$victim" 2>/dev/null || true
  wait "$burst" || true
  if python3 - "$settings_file" "$out" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
acks = [int(l.split()[1]) for l in open(sys.argv[2]) if l.startswith("acknowledged ")]
doc = json.loads(text)
mark = doc.get("soakMark") if isinstance(doc, dict) else None
last = max(acks) if acks else 0
# Old content (no mark yet), or a mark written up to the one in flight.
ok = isinstance(doc, dict) and (mark is None or 1 <= mark <= last + 1) and acks
print(f"    {len(acks)} writes acknowledged, the file holds mark {mark}")
sys.exit(0 if ok else 1)
PY
  then
    echo "    kill -9 of $name in a burst of settings writes: the file whole and parseable    ok"
  else
    echo "    kill -9 of $name in a burst of settings writes: the file is cut or unreadable    MISSED"
    head -c 300 "$settings_file" | sed 's/^/      /'
    kill_ok=0
  fi
}

trap 'kill -KILL ${brevan:-} ${host:-} ${baseline:-} 2>/dev/null || true; rm -rf "$work"' EXIT
# A stand-alone 4 ms cycle beside the stack for the whole run: the gaps this
# machine gives any cycle, for the host's to be compared with.
"$build/bench/soak_baseline_cycle" >"$work/baseline_cycle.out" 2>&1 &
baseline=$!
start_stack
status=0
"$build/bench/soak" "$host" "$brevan" "$minutes" "$work" "$baseline" || status=$?
kill -TERM "$baseline" 2>/dev/null || true
wait "$baseline" 2>/dev/null || true

echo "== kills in the middle of settings writes"
kill_ok=1
kill_in_burst host "$host"
# brevan's own stop, bounded: then the restart of both.
kill -TERM "$brevan" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$brevan" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$brevan" 2>/dev/null; then
  echo "    brevan still runs 10 s after SIGTERM with its host gone    MISSED"
  kill_ok=0
  kill -KILL "$brevan" 2>/dev/null || true
fi
wait "$brevan" 2>/dev/null || true
# The killed host could not remove its segment; a new host refuses to take
# over an existing one, so it goes first, as a restart after a crash does.
ipcrm -M $host_key 2>/dev/null || true
start_stack
if ! wait_ports; then
  echo "    the stack did not come back after the kill    MISSED"
  tail -n 5 "$work/host.stderr" "$work/brevan.stderr" 2>/dev/null | sed 's/^/      /'
  kill_ok=0
fi
kill_in_burst brevan "$brevan"
(cd "$work" && exec "$build/modules/brevan") >/dev/null 2>>"$work/brevan.stderr" &
brevan=$!
wait_ports || { echo "    brevan did not come back after the kill    MISSED"; kill_ok=0; }
if python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$settings_file"; then
  echo "    the settings file reads back after the restarts    ok"
else
  echo "    the settings file does not read back after the restarts    MISSED"
  kill_ok=0
fi
# The settings the soak wrote during the run, still as last written.
if [ -s "$work/settings_ledger.txt" ] && python3 - "$work/settings_ledger.txt" <<'PY'
import json, sys
ok = True
for line in open(sys.argv[1]):
    path, acked, sent = line.split()
    try:
        mark = json.load(open(path)).get("soakMark")
    except (OSError, ValueError, AttributeError) as e:
        mark = f"unreadable ({e})"
    fine = mark in (int(acked), int(sent))
    print(f"    {path}: mark {mark} (last acknowledged {acked}, sent {sent})")
    ok = ok and fine
sys.exit(0 if ok else 1)
PY
then
  echo "    settings written during the run read back after the restarts    ok"
else
  echo "    settings written during the run do not read back after the restarts    MISSED"
  kill_ok=0
fi
stop_stack

echo "== after the stop"
after_ok=1
if ipcs -m | awk '{print $1}' | grep -qi "^0x0*5a00$"; then
  echo "    the host's segment $host_key is still there    MISSED"
  after_ok=0
else
  echo "    the host's segment $host_key is gone    ok"
fi
left=$(ps -eo pid=,comm= | awk '$2 ~ /^(zelor-plc-host|brevan|lua)/' || true)
if [ -n "$left" ]; then
  echo "    processes left in the namespace:    MISSED"
  echo "$left" | sed 's/^/      /'
  after_ok=0
else
  echo "    no process of the stack left    ok"
fi
if grep -qE 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$work/host.stderr" "$work/brevan.stderr" 2>/dev/null; then
  echo "    sanitizer report:    MISSED"
  grep -hE 'ERROR: |runtime error:' "$work/host.stderr" "$work/brevan.stderr" | head -n 5 | sed 's/^/      /'
  after_ok=0
fi
grep -h "^plc host:" "$work/host.stderr" | tail -n 5 | sed 's/^/    /'
if [ $status -eq 0 ] && [ $after_ok -eq 1 ] && [ $kill_ok -eq 1 ]; then
  echo "soak: PASS ($minutes min)"
else
  echo "soak: FAIL ($minutes min; load program status $status)"
  exit 1
fi
