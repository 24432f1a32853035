#!/usr/bin/env bash
# The run command's slide rail: the simulated slide drive on a pseudo-terminal,
# the installed driver tramlet on it and, once both are up, the marker
# /tmp/slidesOnline that tells the motion library the driver is online.
# Runs until one of the two ends or it gets TERM; then it stops the driver,
# removes the marker and stops the drive. A rail that does not come up ends
# with one message and status 1, without the marker.
#   slide-rail.sh <build-dir>
set -uo pipefail
build=${1:?usage: slide-rail.sh <build-dir>}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=/dev/null
source "$top/config/paths.env"

marker=/tmp/slidesOnline
# The drive names its device at once; the driver first waits for the motion
# library's link objects, which the kernel makes while the stack starts (a
# start that a busy machine can stretch), then comes up within its own time.
drive_seconds=10
link_seconds=120
driver_seconds=30

drive_pid=""
driver_pid=""
work=""

# shellcheck source=scripts/process-watch.sh
source "$top/scripts/process-watch.sh"

# TERM, up to 2 s to end (twenty rounds of a started "sleep 0.1", which a
# busy machine makes longer, at most 8 s by the clock), then KILL, named: the
# driver and then the drive end within the time the run gives the rail. A
# USR1 (the run's time is up) kills at once.
hurry=""
trap 'hurry=1' USR1
end_process() {
  local pid=$1 name=$2 rounds=20 from until
  kill -TERM "$pid" 2>/dev/null
  clock
  from=$now
  until=$((now + 800))
  while runs "$pid"; do
    clock
    if [ -n "$hurry" ] || [ "$rounds" -le 0 ] || [ "$now" -ge "$until" ]; then
      echo "slide rail: killed $name (pid $pid): still running $(((now - from) / 100)) s after TERM"
      kill -KILL "$pid" 2>/dev/null
      return
    fi
    rounds=$((rounds - 1))
    sleep 0.1
  done
}

# The driver first, so that the marker never stands for a driver that is gone.
end_rail() {
  trap - TERM
  # Ended or killed, neither is reported by the shell as a job.
  disown -a
  [ -z "$driver_pid" ] || end_process "$driver_pid" tramlet
  rm -f "$marker"
  [ -z "$drive_pid" ] || end_process "$drive_pid" zelor-slide-drive
  [ -z "$work" ] || rm -rf "$work"
}

fail() {
  echo "slide rail: $*; stopping" >&2
  end_rail
  exit 1
}

trap 'end_rail; exit 0' TERM

# A marker left by a run that was killed names no driver.
rm -f "$marker"
work=$(mktemp -d /tmp/zelor_slide.XXXXXX) || fail "cannot make its work folder in /tmp"

# The drive prints its device below /dev ("pts/N") as its first line.
"$build/sim/zelor-slide-drive" >"$work/drive" &
drive_pid=$!
deadline=$((SECONDS + drive_seconds))
until [ "$(wc -l <"$work/drive")" -ge 1 ]; do
  kill -0 "$drive_pid" 2>/dev/null || { drive_pid=""; fail "the simulated slide drive ended before it named its device"; }
  [ "$SECONDS" -lt "$deadline" ] || fail "the simulated slide drive named no device within $drive_seconds s"
  sleep 0.05
done
IFS= read -r device <"$work/drive"
if ! [[ "$device" =~ ^pts/[0-9]+$ ]] || ! [ -c "/dev/$device" ]; then
  fail "the simulated slide drive named no usable device ('$device')"
fi

# The driver's lines reach the terminal prefixed; its start-up result lines
# (the parameter load, a failed write of a parameter to the drive) are also
# kept in the work folder.
"$ZELOR_BIN/tramlet" "$device" 1 > >(sed -u -e "/^paramInit:\|set init param failed/w $work/driver-start" \
  -e 's/^/[tramlet] /') &
driver_pid=$!

# The driver is up once it has loaded its parameters into the drive, switched
# the drive on and attached the link's status memory (that of the link's key,
# which ftok makes from the installation root and 2001), with the device open.
read -r root_dev root_ino < <(stat -L -c '%d %i' "$ZELOR_ROOT")
link_key=$((((2001 & 0xff) << 24) | ((root_dev & 0xff) << 16) | (root_ino & 0xffff)))
status_memory=$(printf 'SYSV%08x' "$link_key")
driver_up() {
  grep -q '^paramInit:' "$work/driver-start" 2>/dev/null || return 1
  grep -q "/$status_memory " "/proc/$driver_pid/maps" 2>/dev/null || return 1
  local fd
  for fd in /proc/"$driver_pid"/fd/*; do
    [ "$fd" -ef "/dev/$device" ] && return 0
  done
  return 1
}
# The link's semaphore is the last object the driver waits for; /proc lists
# keys as signed 32-bit numbers.
listed_key=$((link_key < 2 ** 31 ? link_key : link_key - 2 ** 32))
link_up() { awk -v key="$listed_key" '$1 == key { found = 1 } END { exit !found }' /proc/sysvipc/sem; }
deadline=$((SECONDS + link_seconds))
until link_up; do
  kill -0 "$driver_pid" 2>/dev/null || { driver_pid=""; fail "tramlet ended during its start-up"; }
  [ "$SECONDS" -lt "$deadline" ] || fail "the motion library's link objects did not appear within $link_seconds s"
  sleep 0.05
done
deadline=$((SECONDS + driver_seconds))
until driver_up; do
  kill -0 "$driver_pid" 2>/dev/null || { driver_pid=""; fail "tramlet ended during its start-up"; }
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "tramlet did not come up on /dev/$device within $driver_seconds s of the motion library's link objects"
  sleep 0.05
done
! grep -q 'set init param failed' "$work/driver-start" || fail "tramlet could not reach the drive on /dev/$device"

: >"$marker" || fail "cannot create $marker"
echo "slide rail online: tramlet on /dev/$device"

wait -n "$drive_pid" "$driver_pid"
if kill -0 "$driver_pid" 2>/dev/null; then
  drive_pid=""
  fail "the simulated slide drive ended"
fi
driver_pid=""
fail "tramlet ended"
