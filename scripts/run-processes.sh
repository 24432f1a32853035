#!/usr/bin/env bash
# Starts the controller's processes and the log viewer; stops them by pid on
# Ctrl-C or when one of them ends.
set -uo pipefail
build=$1
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=/dev/null
source "$top/config/paths.env"

# A failed isolation step stops the run before anything starts: going on
# would let the processes write into the machine's own folders.
isolation_failed() {
  echo "run-processes.sh: cannot $1; stopping" >&2
  exit 2
}

# Private /run and /var/run (this runs in its own mount namespace): pid files
# of the host-tool stubs stay out of the machine's own.
mount -t tmpfs -o mode=0755 tmpfs /run || isolation_failed "mount a private /run"
if [ ! -L /var/run ]; then
  mount -t tmpfs -o mode=0755 tmpfs /var/run || isolation_failed "mount a private /var/run"
fi

# Writes to /etc (the access point's hostapd.conf) land in a private layer
# over the machine's /etc (where an overlay is refused, a copy in the private
# /run bound over it).
mkdir -p /run/zelor-etc/upper /run/zelor-etc/work || isolation_failed "make the private layer over /etc"
if ! mount -t overlay overlay -o lowerdir=/etc,upperdir=/run/zelor-etc/upper,workdir=/run/zelor-etc/work /etc \
    2>/dev/null; then
  { cp -a /etc /run/zelor-etc/copy && mount --bind /run/zelor-etc/copy /etc; } ||
    isolation_failed "make the private layer over /etc"
fi

# No GPIO line of the machine is exported or read: /sys/class/gpio holds
# stand-in files. Where the machine has no such folder, /sys/class becomes a
# tmpfs with the machine's own classes bound back at their names (their
# relative links into /sys/devices resolve as before) and the folder added.
if [ -d /sys/class/gpio ]; then
  mount -t tmpfs -o mode=0755 tmpfs /sys/class/gpio || isolation_failed "mount an empty /sys/class/gpio"
else
  { mkdir /run/zelor-sys-class && mount --bind /sys/class /run/zelor-sys-class &&
    mount -t tmpfs -o mode=0755 tmpfs /sys/class && mkdir /sys/class/gpio; } ||
    isolation_failed "make /sys/class with a stand-in gpio folder"
  for class in /run/zelor-sys-class/*; do
    name=${class##*/}
    { mkdir "/sys/class/$name" && mount --bind "$class" "/sys/class/$name"; } ||
      isolation_failed "make /sys/class with a stand-in gpio folder"
  done
  { umount /run/zelor-sys-class && rmdir /run/zelor-sys-class; } ||
    isolation_failed "make /sys/class with a stand-in gpio folder"
fi
# The data server's power input (203, read as 1: power good) and the output
# its power-loss line writes (101).
{ mkdir -p /sys/class/gpio/gpio203 /sys/class/gpio/gpio101 &&
  : > /sys/class/gpio/export && : > /sys/class/gpio/unexport &&
  : > /sys/class/gpio/gpio203/direction && echo 1 > /sys/class/gpio/gpio203/value &&
  : > /sys/class/gpio/gpio101/value; } || isolation_failed "make the stand-in GPIO files"

# The machine's own tools that the data server and scripts call (network
# set-up, clock, reboot) must resolve to the logging stand-ins of
# sim/host_tools, which run.sh puts first on the PATH.
for tool in date hwclock ifconfig ip killall reboot route udhcpc; do
  found=$(command -v "$tool")
  [ "$found" = "$top/sim/host_tools/$tool" ] ||
    isolation_failed "put the host-tool stand-ins first on the PATH ($tool would run ${found:-nothing})"
done

# brevan and the data server give their command queues a 2 MiB limit, as on
# the controller; above the IPC namespace's ceiling (16 KiB by default) only a
# process with CAP_SYS_RESOURCE may, and a container often lacks it. The run's
# own IPC namespace gets the controller's ceiling.
echo 4194304 > /proc/sys/kernel/msgmnb ||
  echo "run-processes.sh: cannot raise the message-queue limit; the command queues keep $(cat /proc/sys/kernel/msgmnb) bytes (brevan and the data server log \"ret = -1\" for them)" >&2

# Every server listens on loopback only.
export ZELOR_LISTEN_ADDRESS=127.0.0.1
# Threads the board pins to processors 0 and 1 take the first two processors
# the run was given instead (taskset -c 4-7 ./scripts/run.sh places the stack).
export ZELOR_PIN_WITHIN_MASK=1
# The controller's processes run for months with two dozen threads that hand
# buffers to one another. glibc's per-thread caches of freed blocks keep what a
# thread frees for that thread alone, and the resident size of the host and of
# brevan crept up by 150-200 KiB an hour under the soak's load with a flat
# live heap; without them a freed block goes back to its arena at once
# (bench/soak.sh starts the stack the same way).
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.tcache_count=0"

pids=()
names=()
started() { pids+=("$1"); names+=("$2"); }

# The name given at its start to the process with pid $1.
name_of() {
  local i
  for i in "${!pids[@]}"; do
    [ "${pids[$i]}" = "$1" ] && { echo "${names[$i]}"; return; }
  done
  echo "process $1"
}

# How a process ended, from its wait status $1: "exited with status N" or
# "was killed by signal N (NAME)".
ended_how() {
  if [ "$1" -gt 128 ] && [ "$1" -lt 193 ]; then
    echo "was killed by signal $(($1 - 128)) ($(kill -l "$(($1 - 128))" 2>/dev/null || echo unknown))"
  else
    echo "exited with status $1"
  fi
}

# shellcheck source=scripts/process-watch.sh
source "$top/scripts/process-watch.sh"

# Whether any of the given processes runs.
any_runs() {
  local p
  for p; do runs "$p" && return 0; done
  return 1
}

# Waits while any of the processes after $1 and $2 runs: $1 rounds of a
# started "sleep 0.1", and at most $2 hundredths of a second by the clock;
# false when some still run. A busy machine makes each round longer, as it
# makes a process's ending longer (a sanitized host's exit took over 20 s at
# a load of 90 on eight processors), and the clock bounds that: fifty rounds
# alone took 28-44 s at a load of 100 and bounded nothing.
wait_while_running() {
  local rounds=$1 until
  clock
  until=$((now + $2))
  shift 2
  while any_runs "$@"; do
    clock
    [ "$rounds" -gt 0 ] && [ "$now" -lt "$until" ] || return 1
    rounds=$((rounds - 1))
    sleep 0.1
  done
}

# The link /project that the installation made for this run (install-root.sh
# notes it in $ZELOR_ROOT/.project-link) goes with the run; one that was there
# before stays.
remove_project_link() {
  local note="$ZELOR_ROOT/.project-link"
  [ -e "$note" ] || return 0
  if [ -L /project ] && [ "$(readlink /project)" = "$ZELOR_PROJECT_DIR" ]; then
    rm -f /project || echo "run-processes.sh: cannot remove the link /project the run made" >&2
  fi
  rm -f "$note"
}

# TERM to each, then up to 5 s (on a busy machine up to 30 s) for the host to
# release the robot and print its figures and for brevan to stop; whatever is
# left then is killed, by name. The slide rail stops its driver and its drive
# itself, 2 s each; a rail still busy then is told to kill them at once (USR1;
# it names them) and gets 2 s more (up to 8 s) for that and its clean-up, as
# the killed get to go, before it is killed too. Nothing is waited on beyond
# these bounds.
stop() {
  trap - INT TERM EXIT
  local i p from rail="" late=()
  clock
  from=$now
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  # Ended or killed, none is reported by the shell as a job.
  disown -a
  if ! wait_while_running 50 3000 "${pids[@]}"; then
    clock
    for i in "${!pids[@]}"; do
      p=${pids[$i]}
      runs "$p" || continue
      late+=("$p")
      if [ "${names[$i]}" = "slide rail" ]; then
        rail=$p
        kill -USR1 "$p" 2>/dev/null
      else
        echo "killed ${names[$i]} (pid $p): still running $(((now - from) / 100)) s after TERM"
        kill -KILL "$p" 2>/dev/null
      fi
    done
    if ! wait_while_running 20 800 "${late[@]}" && [ -n "$rail" ] && runs "$rail"; then
      clock
      echo "killed slide rail (pid $rail): still running $(((now - from) / 100)) s after TERM"
      kill -KILL "$rail" 2>/dev/null
    fi
  fi
  [ -z "${slide_marker:-}" ] || rm -f "$slide_marker"
  remove_project_link
  echo "controller stopped"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each process runs in a session of its own: Ctrl-C on the terminal reaches
# this script alone, whose stop below ends them one by one. A process that
# took it itself would end before the stop began and read as one that ended
# by a fault ("... exited with status 0; stopping the others").
setsid "$build/sim/zelor-logview" &
started $! zelor-logview
sleep 0.2

# The stand-in PLC-runtime host runs the installed data server (libquillon)
# every 4 ms; the data server's output (its FIFO) is copied into $quillon_log,
# its lines of clients that come and go onto the run's output as well.
# The simulated arm starts inside the default project's joint limits, away from
# the stretched arm, so that it can be enabled and moved at once; left-handed
# (joint 2 below 0), the hand the kernel assumes until SetArmOrientation.
quillon_log=/tmp/zelor_quillon.log
# The status memory outlives the programs: what a previous run left there is
# not taken for this run's start.
"$build/sim/zelor-start-probe" --forget
setsid "$build/sim/zelor-plc-host" --key 0x5A00 --data-server --quillon "$ZELOR_BIN/libquillon.so" \
  --fifo-log "$quillon_log" --fifo-kernel-log /tmp/zelor_kernel.log --fifo-echo-clients --start-joints 0,-90,-50,0 &
started $! zelor-plc-host

# brevan's console is its FIFO; its lines are copied to the terminal beside
# the log channels. brevan reuses the FIFO made here.
[ -p "$ZELOR_FIFO_BREVAN" ] || mkfifo -m 0777 "$ZELOR_FIFO_BREVAN"
setsid sed -u 's/^/[brevan] /' <>"$ZELOR_FIFO_BREVAN" &
started $! "brevan console"
# temp.txt of the CPU-temperature publisher lies in the working directory.
(cd "$ZELOR_BIN" && exec setsid "$ZELOR_BIN/brevan") &
started $! brevan

# With ZELOR_SIM_SLIDE=1: the slide rail (the simulated drive, the installed
# driver on it, then the marker that tells the motion library the driver is
# online; scripts/slide-rail.sh). The run goes on once the marker is there; a
# rail that does not come up ends with its message, and so does the run. Its
# own limits (10 s for the drive, 120 s for the motion library's link
# objects, 30 s for the driver) come first: the run's is only a backstop.
if [ -n "${ZELOR_SIM_SLIDE:-}" ]; then
  slide_marker=/tmp/slidesOnline
  rm -f "$slide_marker"
  setsid "$top/scripts/slide-rail.sh" "$build" &
  slide_rail=$!
  started "$slide_rail" "slide rail"
  deadline=$((SECONDS + 180))
  until [ -e "$slide_marker" ]; do
    kill -0 "$slide_rail" 2>/dev/null || exit 1
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "run-processes.sh: the slide rail did not come up within 180 s; stopping" >&2
      exit 1
    fi
    sleep 0.05
  done
fi

# Running means a user's first command works: both text ports listen, the
# data server has set the project's control mode and its status record holds
# a robot mode, so RobotMode() answers one in the mode "tcp". A project saved
# in another remote-control mode runs too; the check then names the mode,
# under which the text ports answer -1. The check reads these in the status
# memory and the socket table: it never connects to 29999 or 30003, which
# serve one client each and would close a user's client started with the run.
# A process that ends meanwhile stops the run; a start slower than 60 s is said
# once, with what is still starting, and the wait goes on.
deadline=$((SECONDS + 60))
while :; do
  for i in "${!pids[@]}"; do
    kill -0 "${pids[$i]}" 2>/dev/null && continue
    wait "${pids[$i]}"
    status=$?
    # The slide rail names its own failure.
    [ "${names[$i]}" = "slide rail" ] ||
      echo "run-processes.sh: ${names[$i]} (pid ${pids[$i]}) ended during the start-up: it $(ended_how "$status"); stopping" >&2
    exit 1
  done
  waiting_for=$("$build/sim/zelor-start-probe") && break
  if [ -n "$deadline" ] && [ "$SECONDS" -ge "$deadline" ]; then
    echo "run-processes.sh: still starting after 60 s: $waiting_for; \"controller running\" follows once it answers" >&2
    deadline=
  fi
  sleep 0.2
done

echo "controller running (pids ${pids[*]}); Ctrl-C stops it"
[ -z "$waiting_for" ] || echo "run-processes.sh: $waiting_for"
# The first of them to end stops the run; it is named, with how it ended.
wait -n -p ended "${pids[@]}"
status=$?
echo "run-processes.sh: $(name_of "$ended") (pid $ended) $(ended_how "$status"); stopping the others" >&2
