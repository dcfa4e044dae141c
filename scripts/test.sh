#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, build, a short fuzz
# run of every fuzz target, the servers the tests need, then CTest (offscreen)
# twice: on the normal build and on a second build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), so that a use after free or
# undefined behaviour fails wherever a test reaches it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
asan_build=${VKS_ASAN_BUILD_DIR:-$root/build-asan}

"$root/scripts/install-deps.sh"
# Warnings fail the build (VKS_WERROR) in both builds.
"$root/scripts/build.sh" -DVKS_WERROR=ON

status=0
if [ "${VKS_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" "${VKS_FUZZ_SECONDS:-20}" || status=1
fi

export QT_QPA_PLATFORM=offscreen

# run_tests <build folder>: CTest with the registry and runtime folders of that build.
run_tests() {
  local dir=$1
  # Tests never touch the user's real registry or runtime folders.
  export VKS_REGISTRY_DIR="$dir/test-registry"
  export XDG_RUNTIME_DIR="$dir/test-runtime"
  mkdir -p "$VKS_REGISTRY_DIR" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)")
}

run_tests "$build" || status=1

if [ "${VKS_SKIP_ASAN:-0}" != 1 ]; then
  echo "== the same tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKS_SANITIZE=ON -DVKS_WERROR=ON >/dev/null
  ninja -C "$asan_build"
  # Memory errors and undefined behaviour fail a test; leaks are not this run's business. No strict
  # string checks: the X11 keyboard library's strndup trips them (a GUI test runs on Xvfb).
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests "$asan_build" || status=1
fi
exit $status
