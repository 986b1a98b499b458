#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the programs and the tests need.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-svg-dev libqt6svg6
  libgl-dev
  fonts-wqy-microhei fonts-dejavu-core fonts-noto-core
  xvfb xauth x11-utils imagemagick
  dbus-x11 dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  dpkg-dev desktop-file-utils appstream
  clang-14 libclang-rt-14-dev util-linux
  libacl1-dev libattr1-dev libuchardet-dev
  lintian fonts-comic-neue locales
  openbox xdotool wmctrl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
