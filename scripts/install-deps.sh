#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Fast when all are present.
set -euo pipefail
PKGS=(
  libsdl2-dev libsdl2-mixer-dev libbullet-dev librecast-dev libenet-dev libsqlite3-dev
  nlohmann-json3-dev libimgui-dev libstb-dev libspdlog-dev libfmt-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev libglm-dev
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri clang libclang-rt-14-dev xvfb xauth sox
  fonts-dejavu-core fonts-dejavu-extra pkg-config cmake ninja-build g++ make
  libhiredis-dev libssl-dev redis-server libboost-dev libboost-system-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
