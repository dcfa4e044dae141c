#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, build, a short fuzz
# run of every fuzz target, the servers the tests need, then CTest (offscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

status=0
if [ "${VKS_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" "${VKS_FUZZ_SECONDS:-20}" || status=1
fi

export QT_QPA_PLATFORM=offscreen
# Tests never touch the user's real registry or runtime folders.
export VKS_REGISTRY_DIR="$build/test-registry"
export XDG_RUNTIME_DIR="$build/test-runtime"
mkdir -p "$VKS_REGISTRY_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

(cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1
exit $status
