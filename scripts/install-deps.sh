#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, test and run.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-charts-dev qt6-translations-l10n libqt6opengl6-dev libqt6sql6-mysql libgl-dev
  zlib1g-dev libzip-dev zipcmp zipmerge ziptool libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev xdotool
  mariadb-server mariadb-client
  clang libclang-rt-14-dev mold
  xvfb xauth imagemagick x11-utils fonts-dejavu-core qt6-qpa-plugins
  attr 7zip zip unzip python3 time xdotool strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
