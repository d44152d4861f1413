#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and unpacks the Debian sources
# the build compiles itself (ENet, whose sockets the game replaces with its own layer) into
# a cache outside the clone, shared by every clone on the machine:
#   $TB_CACHE/enet/   ENet's source, as CMake's TB_ENET_SOURCE expects it
# Fast when all are present.
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${TB_CACHE:-$HOME/.cache/tankbattle}
say() { echo "install-deps: $*"; }
die() { echo "install-deps: error: $*" >&2; exit 1; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
PKGS=(
  libsdl2-dev libsdl2-mixer-dev libbullet-dev librecast-dev libsqlite3-dev
  nlohmann-json3-dev libimgui-dev libstb-dev libspdlog-dev libfmt-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev libglm-dev
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri clang libclang-rt-14-dev xvfb xauth sox
  fonts-dejavu-core fonts-dejavu-extra pkg-config cmake ninja-build g++ make
  libhiredis-dev libssl-dev redis-server libboost-dev libboost-system-dev dpkg-dev
  nftables iproute2 curl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  say "all packages present"
else
  say "installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# ------------------------------------------------------------------ sources
# ENet 1.3.17 as Debian ships it. A stamp names the version; a lock lets two clones fetch
# at once without unpacking over each other.
ENET_VERSION=1.3.17+ds
mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9
if [ "$(cat "$CACHE/enet.stamp" 2>/dev/null)" != "$ENET_VERSION" ]; then
  source "$REPO/scripts/debian-source.sh"
  ensure_sources "$CACHE/apt-update.log"
  fetch_source enet "$CACHE/enet-work"
  [ -f "$SRC/protocol.c" ] && [ -f "$SRC/include/enet/enet.h" ] || die "ENet's source is not where it was expected in $SRC"
  grep -q "ENET_VERSION_PATCH 17" "$SRC/include/enet/enet.h" || die "apt-get source enet gave another version than 1.3.17"
  rm -rf "$CACHE/enet" && mv "$SRC" "$CACHE/enet" && rm -rf "$CACHE/enet-work"
  echo "$ENET_VERSION" >"$CACHE/enet.stamp"
  say "ENet's source is in $CACHE/enet"
fi
