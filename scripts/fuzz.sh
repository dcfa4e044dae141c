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
status=0
for target in $(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$target")
  corpus_src=$(find "$root/fuzz" -type d -path "*/corpus/$name" | head -n 1)
  work=$(mktemp -d)
  [ -n "$corpus_src" ] && cp -r "$corpus_src/." "$work/"
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$work" >"$work/log" 2>&1); then
    echo "fuzz: $name FAILED"; tail -n 40 "$work/log"; status=1
  else
    grep -E '^(Done|#[0-9]+ +DONE)' "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $status
