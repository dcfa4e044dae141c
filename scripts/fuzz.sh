#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a fixed time.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${VKS_FUZZ_BUILD:-$root/build-fuzz}
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" >/dev/null
# fuzz_one <target> <log>: one target for the fixed time on a copy of its corpus;
# its report goes to the log, its status is the result.
fuzz_one() {
  local target=$1 log=$2 name corpus_src work rc=0
  name=$(basename "$target")
  corpus_src=$(find "$root/fuzz" -type d -path "*/corpus/$name" | head -n 1)
  work=$(mktemp -d)
  [ -n "$corpus_src" ] && cp -r "$corpus_src/." "$work/"
  {
    echo "fuzz: $name for ${seconds}s"
    if ! (cd "$work" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$work" >"$work/log" 2>&1); then
      echo "fuzz: $name FAILED"; tail -n 40 "$work/log"; rc=1
    else
      grep -E '^(Done|#[0-9]+ +DONE)' "$work/log" | tail -n 1 || true
    fi
  } >"$log"
  rm -rf "$work"
  return $rc
}

# Each target is one process: as many run side by side as there are processors.
slots=${VKS_FUZZ_JOBS:-$(nproc)}
logs=$(mktemp -d)
targets=$(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort)
pids=()
for target in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 1; done
  fuzz_one "$target" "$logs/$(basename "$target")" &
  pids+=($!)
done
status=0
i=0
for target in $targets; do
  wait "${pids[$i]}" || status=1
  cat "$logs/$(basename "$target")"
  i=$((i + 1))
done
rm -rf "$logs"
exit $status
