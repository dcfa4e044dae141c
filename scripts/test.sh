#!/usr/bin/env bash
# Sets everything up and runs every test: dependencies, build, a short fuzz
# run of every fuzz target, the servers the tests need, then CTest (offscreen)
# twice: on the normal build and on a second build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), so that a use after free or
# undefined behaviour fails wherever a test reaches it. On the normal build each
# test binary also runs once more as one process in a random order, so that a
# test leaning on what another left, or a timer outliving its test, fails too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
asan_build=${VKS_ASAN_BUILD_DIR:-$root/build-asan}

"$root/scripts/install-deps.sh"
# Warnings fail the build (VKS_WERROR) in both builds; debug information is
# line tables only (VKS_LINE_TABLES_ONLY), enough for the stack traces.
"$root/scripts/build.sh" -DVKS_WERROR=ON -DVKS_LINE_TABLES_ONLY=ON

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

# run_shuffled <build folder>: every test binary once as one process with its
# tests in a random order (the seed is in its log), as many binaries side by
# side as there are processors (VKS_SHUFFLED_JOBS), against a MariaDB of their
# own. Environment as in run_tests.
run_shuffled() {
  local dir=$1 db=$1/shuffled-mariadb port failed=0
  local slots=${VKS_SHUFFLED_JOBS:-$(nproc)}
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$root/scripts/mariadb.sh" start "$db" "$port" >/dev/null || {
    echo "== shuffled in one process: its MariaDB in $db did not start FAILED"
    return 1
  }
  export VKS_TEST_MYSQL_SOCKET=$db/s.sock VKS_TEST_MYSQL_PORT=$port
  export VKS_REGISTRY_DIR="$dir/test-registry" XDG_RUNTIME_DIR="$dir/test-runtime"
  local -A running=()
  local binary
  # reap_one: waits for one running binary and reports it.
  reap_one() {
    local pid rc=0 finished=
    while [ -z "$finished" ]; do
      for pid in "${!running[@]}"; do
        kill -0 "$pid" 2>/dev/null || { finished=${running[$pid]}; break; }
      done
      [ -n "$finished" ] || sleep 1
    done
    wait "$pid" || rc=$?
    unset "running[$pid]"
    if [ $rc -eq 0 ]; then
      echo "shuffled in one process: $(basename "$finished") passed"
    else
      failed=1
      echo "== shuffled in one process: $(basename "$finished") FAILED ($finished.shuffled.log)"
      grep -E 'Randomizing|^\[  FAILED|Failure$' "$finished.shuffled.log" | head -n 40 || true
      tail -n 20 "$finished.shuffled.log"
    fi
  }
  local found=0
  for binary in "$dir"/tests/*/tests_*; do
    [ -f "$binary" ] && [ -x "$binary" ] || continue
    found=1
    while [ ${#running[@]} -ge "$slots" ]; do reap_one; done
    (cd "$(dirname "$binary")" && exec timeout 1800 "$binary" --gtest_shuffle) >"$binary.shuffled.log" 2>&1 &
    running[$!]=$binary
  done
  while [ ${#running[@]} -gt 0 ]; do reap_one; done
  if [ $found = 0 ]; then
    echo "== shuffled in one process: no test binary in $dir/tests/*/tests_* FAILED"
    failed=1
  fi
  "$root/scripts/mariadb.sh" stop "$db" >/dev/null || true
  unset VKS_TEST_MYSQL_SOCKET VKS_TEST_MYSQL_PORT
  return $failed
}

run_tests "$build" || status=1
echo "== each test binary as one process, its tests shuffled"
run_shuffled "$build" || status=1

if [ "${VKS_SKIP_ASAN:-0}" != 1 ]; then
  echo "== the same tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKS_SANITIZE=ON -DVKS_WERROR=ON \
    -DVKS_BUILD_EXTRAS=OFF >/dev/null
  ninja -C "$asan_build"
  # Memory errors and undefined behaviour fail a test; leaks are not this run's business. No strict
  # string checks: the X11 keyboard library's strndup trips them (a GUI test runs on Xvfb).
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests "$asan_build" || status=1
fi
exit $status
