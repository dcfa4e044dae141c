#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VKS_BUILD_DIR); arguments
# go to CMake (scripts/test.sh passes -DVKS_WERROR=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build"
