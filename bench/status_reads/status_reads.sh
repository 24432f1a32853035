#!/usr/bin/env bash
# Status reads of the stack that the run command starts, beside stand-alone
# baselines, in the system-test sandbox: scripts/run.sh itself, on the build
# given (ZELOR_RUN_BUILD), with every process it starts, their options, log
# routes and the run filter; the line-echo floor on port 5007 (a copy on the
# data port loop's processor on 5010), the relay floor on 5011 (TCP to a
# second process over two System V queues and back) and the minimal libevent
# HTTP server on 5008 (a floating copy on 5009), the Modbus floor on 5012 (a
# slave of libmodbus alone, floating); then the status_reads
# client times GetPose(), GetAngle(), RobotMode(), the Modbus pose read,
# GET /protocol/exchange and GET /properties/axis against them, and counts
# the processor time and wake-ups of every thread of every process of the
# stack per query.
# Not a test: run by hand or by scripts/bench.sh.
#   bench/status_reads/status_reads.sh [--stripped] [build dir, default build/release] [client options...]
# --stripped: a stripped stack instead, the stand-in host with the real data
# server and kernel and brevan alone (no log viewer, no run filter, no copy
# of the kernel's lines): a diagnostic that shows where the run's processes
# add time; it carries no verdict.
# --same-processor: the run command's stack as above, then brevan's threads,
# the floating echo floor and the client all moved onto the run's last
# processor: the command ports and their floor placed alike, so that
# RobotMode() against the echo floor shows what the command port's own code
# costs apart from where the scheduler puts a floating thread. A diagnostic:
# no verdict.
# STATUS_READS_CPUS (optional, a taskset list): the processors of the run; by
# default the script's own, as the run command has them.
# With the client option --under-load, a parallel compile runs beside the
# reads on every processor of the machine (one compiler per processor, over
# and over, each on a source of the project, outside the run's placement),
# and the verdict is the one under load: every kind's p90 within its bound
# of its floor measured under that same load. STATUS_READS_LOAD_NICE (10 by
# default) is the compilers' niceness.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
stripped=0
same=0
if [ "${1:-}" = --stripped ]; then
  stripped=1
  shift
elif [ "${1:-}" = --same-processor ]; then
  same=1
  shift
fi
build=$(cd "${1:-$top/build/release}" && pwd)
shift $(($# > 0 ? 1 : 0))
if [ "${INSIDE_SANDBOX:-}" != 1 ]; then
  stack_option=()
  [ $stripped = 0 ] || stack_option=(--stripped)
  [ $same = 0 ] || stack_option=(--same-processor)
  exec env INSIDE_SANDBOX=1 "$top/tests/harness/isolate.sh" "$0" "${stack_option[@]}" "$build" "$@"
fi

# Placement. Every program of the run (the stack, both baselines and the
# client) gets the same processors and none gets a processor of its own: a
# baseline pinned apart from its client pays a wake-up across processors on
# every query, which the stack's floating threads often do not, and that
# flatters the stack. Inside those processors each server thread is placed
# as its counterpart in the stack: the stack pins its threads within its
# mask (ZELOR_PIN_WITHIN_MASK=1: the data port's loop on the first processor,
# the Lua service and brevan's router on the second); the HTTP baseline's
# one loop thread sits on the first processor with the data port's loop, so
# that the two HTTP servers differ in their code alone. There are two echo
# floors: one floats, as the threads behind the command ports and Modbus do,
# and divides their kinds; one sits on the data port loop's processor and
# divides the data port's kinds. A thread pinned to one processor waits for
# that processor on every wake-up, which a floating one need not (here tens
# of microseconds a query): each kind is measured against a trivial server
# that pays what its own server's placement costs, no more and no less. A
# second HTTP baseline floats, and shows that cost.
# By default the run has the script's processors, all of them, as the run
# command started from a shell has.
expand() {
  local part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
given=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
mapfile -t processors < <(expand "${STATUS_READS_CPUS:-$given}")
cpus=$(IFS=,; echo "${processors[*]}")
first=${processors[0]}
place=(taskset -c "$cpus")
echo "processors of the run: $cpus (the data port's loop, the HTTP baseline and the placed echo floor on $first)"

under_load=0
for arg in "$@"; do [ "$arg" = --under-load ] && under_load=1; done

work=$(mktemp -d)
run= host= brevan= echo_floor= placed_echo= http_baseline= floating_http= relay_floor= modbus_floor=
compilers=()
# Every process started under $1, by pid.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# The run command is stopped as Ctrl-C stops it: run-processes.sh stops its
# processes, the run filter ends after their last lines.
stop_stack() {
  local p
  if [ -n "$run" ]; then
    for p in $(descendants "$run"); do
      grep -q run-processes.sh /proc/"$p"/cmdline 2>/dev/null && kill -TERM "$p" 2>/dev/null
    done
    for _ in $(seq 150); do
      kill -0 "$run" 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill -TERM $run $host $brevan 2>/dev/null || true
}
trap 'stop_stack; kill -TERM $echo_floor $placed_echo $http_baseline $floating_http $relay_floor $modbus_floor ${compilers[*]} 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"${place[@]}" "$build/bench/status_reads_echo_floor" 5007 &
echo_floor=$!
# Floats, as the command ports' threads and the data server's exchange
# thread do.
"${place[@]}" "$build/bench/status_reads_relay_floor" 5011 &
relay_floor=$!
"${place[@]}" "$build/bench/status_reads_modbus_floor" 5012 &
modbus_floor=$!
taskset -c "$first" "$build/bench/status_reads_echo_floor" 5010 &
placed_echo=$!
taskset -c "$first" "$build/bench/status_reads_http_baseline" 5008 &
http_baseline=$!
"${place[@]}" "$build/bench/status_reads_http_baseline" 5009 &
floating_http=$!
if [ $stripped = 0 ]; then
  # The run command as a user starts it, on this build; its output (the run
  # filter's) in run.out, every line in the run's log, /tmp/zelor_run.log.
  echo "stack: the run command's (scripts/run.sh)"
  ZELOR_RUN_BUILD=$build "${place[@]}" "$top/scripts/run.sh" >"$work/run.out" 2>&1 &
  run=$!
  for _ in $(seq 1200); do
    grep -q "^controller running" "$work/run.out" && break
    kill -0 $run 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^controller running" "$work/run.out" || {
    echo "status_reads.sh: the run command did not start:" >&2
    cat "$work/run.out" >&2
    exit 1
  }
  for p in $(descendants "$run"); do
    case "$(cat /proc/"$p"/comm 2>/dev/null)" in
      zelor-plc-host) host=$p ;;
      brevan) brevan=$p ;;
    esac
  done
  stack_pids=$run
  host_log=/tmp/zelor_run.log
else
  echo "stack: stripped, the stand-in host and brevan alone (a diagnostic: no verdict)"
  export ZELOR_PIN_WITHIN_MASK=1
  "${place[@]}" "$build/sim/zelor-plc-host" --key 0x5A10 --data-server --quillon "$build/svr/libquillon.so" \
    --fifo-log "$work/quillon.log" --start-joints 0,-90,-50,0 >"$work/host.stdout" 2>"$work/host.stderr" &
  host=$!
  for _ in $(seq 300); do
    grep -q "Quillon started" "$work/quillon.log" 2>/dev/null && break
    sleep 0.1
  done
  (cd "$work" && exec "${place[@]}" "$build/modules/brevan") >/dev/null 2>"$work/brevan.stderr" &
  brevan=$!
  stack_pids=$host,$brevan
  host_log=$work/host.stderr
fi
# Every port listens, and the status record behind RobotMode() is written.
for _ in $(seq 600); do
  ready=1
  for port in 5007 5008 5009 5010 5011 5012 29999 30003 502 12345; do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { ready=0; break; }
  done
  [ $ready = 1 ] && break
  sleep 0.1
done
# The command ports hold one client each: the probes above must be gone.
sleep 1

# Every thread of the run within its processors; the pinned ones named.
declare -A allowed=()
for p in "${processors[@]}"; do allowed[$p]=1; done
misplaced=0
for pid in $(for root in ${stack_pids//,/ }; do echo "$root"; descendants "$root"; done) \
    $echo_floor $placed_echo $http_baseline $floating_http $relay_floor $modbus_floor; do
  for task in /proc/"$pid"/task/*; do
    list=$(awk '/^Cpus_allowed_list/ {print $2}' "$task/status" 2>/dev/null) || continue
    [ -n "$list" ] || continue
    name=$(cat "$task/comm" 2>/dev/null || echo "?")
    for p in $(expand "$list"); do
      if [ -z "${allowed[$p]:-}" ]; then
        echo "placement: thread $name of $(cat /proc/"$pid"/comm) may run on $list, outside $cpus" >&2
        misplaced=1
        break
      fi
    done
    [ "$(expand "$list" | paste -sd,)" = "$cpus" ] || echo "pinned: $(cat /proc/"$pid"/comm)/$name on $list"
  done
done

# The host's counters since its start-up are reported now, so that its next
# report covers the reads alone.
report() {
  local before
  before=$(grep -c "longest cycle parts" "$host_log" || true)
  kill -USR2 $host
  for _ in $(seq 100); do
    [ "$(grep -c "longest cycle parts" "$host_log" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
}
# The load: as many compilers as the machine has processors, each compiling
# sources of the project one after the other until the reads end.
if [ $under_load = 1 ]; then
  commands=$(python3 - "$build/compile_commands.json" "$top" <<'PY'
import json, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].startswith(sys.argv[2] + "/svr/")]
for e in entries[:40]:
    words = e["command"].split()
    words = [w for w in words if not w.endswith("ccache")]
    out = words.index("-o")
    words[out + 1] = "/dev/null"
    print(e["directory"] + "\t" + " ".join(words))
PY
)
  [ -n "$commands" ] || { echo "status_reads.sh: no compile commands in $build for the load" >&2; exit 1; }
  printf '%s\n' "$commands" >"$work/compile.list"
  for i in $(seq "$(nproc --all)"); do
    (
      renice -n "${STATUS_READS_LOAD_NICE:-10}" -p $BASHPID >/dev/null
      while :; do
        while IFS=$'\t' read -r dir command; do
          (cd "$dir" && eval "$command") >/dev/null 2>&1 || true
        done < <(shuf "$work/compile.list")
      done
    ) &
    compilers+=($!)
  done
  echo "load: ${#compilers[@]} compilers beside the run, on every processor"
  sleep 5
fi

client_place=("${place[@]}")
if [ $same = 1 ]; then
  last=${processors[-1]}
  taskset -a -p -c "$last" "$brevan" >/dev/null
  taskset -a -p -c "$last" "$echo_floor" >/dev/null
  client_place=(taskset -c "$last")
  echo "placement: brevan, the floating echo floor and the client on processor $last (a diagnostic: no verdict)"
fi

report
rc=0
verdict=()
[ $stripped = 0 ] && [ $same = 0 ] || verdict=(--no-verdict)
"${client_place[@]}" "$build/bench/status_reads" --stack-pids "$stack_pids" "${verdict[@]}" "$@" || rc=$?
if [ ${#compilers[@]} -gt 0 ]; then
  for pid in "${compilers[@]}"; do pkill -TERM -P "$pid" 2>/dev/null || true; kill -TERM "$pid" 2>/dev/null || true; done
fi
# The cycle while the reads ran ("since the last report": the longest gap
# between cycle starts, the longest wait inside a cycle, for the kernel call
# lock among others); the other figures count from the host's start.
report
echo "cycle while reading:"
grep "plc host: " "$host_log" | tail -5
[ $misplaced = 0 ] || { echo "FAIL: a thread ran outside the run's processors"; exit 1; }
exit $rc
