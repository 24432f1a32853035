#!/usr/bin/env bash
# Installs every Debian package the build, the controller and the tests need.
# Idempotent and non-interactive; run as root (or through sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache lld
  libspdlog-dev libfmt-dev rapidjson-dev libjsoncpp-dev libeigen3-dev
  libsimpleini-dev libevent-dev libmodbus-dev qt6-base-dev
  liblua5.3-dev lua5.3
  libgtest-dev libgmock-dev libbenchmark-dev liborocos-kdl-dev
  clang libclang-rt-dev
  iproute2 util-linux binutils curl procps socat python3 netcat-openbsd
)

echo "setup.sh: checking that the ${#packages[@]} Debian packages the build and the run need are installed"
# One query for all: a package per line, with its state; one the database
# does not know is absent from the answer.
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup.sh: installing ${missing[*]}"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
