#!/usr/bin/env bash
# Runs one system test in fresh IPC, network, mount and PID namespaces, on a
# root of its own: a tmpfs holding the machine's top-level folders bound in,
# a temporary installation root on /zelor, the link /project to its project
# folder, and a private /tmp, /run and /sys/class (all tmpfs). Fixed ports,
# log queues, shared memories, semaphores, pid and marker files never collide
# between tests or leak, every process a test started ends with it, and the
# machine's own / is left as it was (no /zelor nor /project is made there).
# The host-tool stubs of sim/host_tools come first on the PATH and log their
# arguments into $ZELOR_HOST_TOOLS_LOG; so does the firmware tools'
# stand-in, installed as $ZELOR_BIN/bin/kelbrin and vosquet.
#   isolate.sh <program> [args...]
# ZELOR_FIXTURE (optional): a folder copied over /zelor/userdata/project after
# the default project tree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" != "--inside" ]; then
  userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
  exec unshare "${userns[@]}" --ipc --net --mount --pid --fork --kill-child --mount-proc --propagation private -- \
    "$0" --inside "$@"
fi
shift

# shellcheck source=/dev/null
source "$here/../../config/paths.env"
top=$(cd "$here/../.." && pwd)
program=$(readlink -f "$1")

ip link set lo up
# The top folders under /tmp that the checkout, the program or the working
# folder lie in: the private /tmp gets them bound back in.
keep=()
for path in "$top" "$(dirname "$program")" "$PWD"; do
  case "$path" in
    /tmp/?*)
      kept="/tmp/$(echo "${path#/tmp/}" | cut -d/ -f1)"
      case " ${keep[*]-} " in *" $kept "*) ;; *) keep+=("$kept") ;; esac
      ;;
  esac
done

# The test's root: every top-level entry of the machine's / bound in (links
# copied), with the installation root and /project added and /tmp, /run
# empty for their own tmpfs below. It is made on a tmpfs over /run, which
# every system has and which this namespace covers anyway.
cwd=$PWD
mount -t tmpfs -o mode=0755 tmpfs /run
root=/run/root
mkdir "$root"
mount -t tmpfs -o mode=0755 tmpfs "$root"
for entry in /* /.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry#/}
  case "$name" in
    "${ZELOR_ROOT#/}" | project | tmp | run) continue ;;
  esac
  if [ -L "$entry" ]; then
    ln -s "$(readlink "$entry")" "$root/$name"
  elif [ -d "$entry" ]; then
    mkdir "$root/$name"
    mount --rbind "$entry" "$root/$name"
  else
    : > "$root/$name"
    mount --bind "$entry" "$root/$name"
  fi
done
mkdir -m 0755 "$root$ZELOR_ROOT" "$root/run"
# Private /tmp. A checkout, build or working folder that lies under /tmp is
# bound into it here, while the machine's /tmp is still reachable: a bind
# made after the old root is detached is refused by newer kernels.
mkdir -m 1777 "$root/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
for path in ${keep[@]+"${keep[@]}"}; do
  mkdir -p "$root$path"
  mount --rbind "$path" "$root$path"
done
# The "/project/..." paths reach the installation's project folder.
ln -s "$ZELOR_PROJECT_DIR" "$root/project"
cd "$root"
mkdir .old-root
pivot_root . .old-root
umount -l /.old-root
rmdir /.old-root
cd /

mount -t tmpfs -o mode=0755 tmpfs "$ZELOR_ROOT"

cd "$cwd"

# Private /run (pid files such as /var/run/lan_udhcpc.pid) and /sys/class
# with a fake GPIO tree and CPU temperature. GPIO 203 is the power input
# (1: power good), GPIO 101 the output the power-loss reboot line writes.
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /sys/class
mkdir -p /sys/class/gpio/gpio203 /sys/class/gpio/gpio101 /sys/class/thermal/thermal_zone0
: > /sys/class/gpio/export
: > /sys/class/gpio/unexport
: > /sys/class/gpio/gpio203/direction
echo 1 > /sys/class/gpio/gpio203/value
: > /sys/class/gpio/gpio101/value
echo 45000 > /sys/class/thermal/thermal_zone0/temp

mkdir -p "$ZELOR_BIN/bin" "$ZELOR_LUA_DIR" "$ZELOR_MODE_DIR" \
  "$ZELOR_PROJECT_DIR"/{properties,settings,project,process,process/identify,process/pallet}
: > "$ZELOR_SEM_KEY_FILE"
# An ftok path of the queues; part of every Debian system.
[ -d /root ] || { echo "isolate.sh: /root is missing" >&2; exit 2; }
# The harness's own stand-ins (tests/harness/bin) before the host tools'.
export PATH="$top/tests/harness/bin:$top/sim/host_tools:$PATH"
export ZELOR_HOST_TOOLS_LOG=/tmp/host_tools.log
# The firmware tools' stand-in of the build the program belongs to, under
# both tool names.
build=$(dirname "$program")
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
if [ -x "$build/sim/zelor-firmware-stub" ]; then
  for tool in kelbrin vosquet; do ln -s "$build/sim/zelor-firmware-stub" "$ZELOR_BIN/bin/$tool"; done
fi
cp -a "$here/../../data/project/." "$ZELOR_PROJECT_DIR/"
if [ -n "${ZELOR_FIXTURE:-}" ]; then
  cp -a "$ZELOR_FIXTURE/." "$ZELOR_PROJECT_DIR/"
fi
exec "$@"
