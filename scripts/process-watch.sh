# shellcheck shell=bash
# Sourced by the run command's scripts: a clock and a look at a process that
# read /proc and run nothing, so that a busy machine does not stretch them.

# Hundredths of a second since boot, into $now (the caller's); read, not run.
# shellcheck disable=SC2034
clock() {
  local up _
  read -r up _ </proc/uptime
  now=$((10#${up/./}))
}

# Whether the process runs: one of its threads has not ended. One that has
# ended and waits to be collected does not; one whose first thread has ended
# while others still end does.
runs() {
  local task stat
  for task in /proc/"$1"/task/*; do
    read -r stat 2>/dev/null <"$task/stat" || continue
    stat=${stat##*) }
    case ${stat%% *} in Z | X) ;; *) return 0 ;; esac
  done
  return 1
}
