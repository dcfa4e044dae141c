#!/usr/bin/env bash
# Extraction of many small files against tar: one folder of 20,000 files and
# a volume of 1,000,000 small files (1,000 folders of 1,000). Both contenders
# extract the same files into a fresh folder; prints both times and the ratio
# (goal: ours at most 2x tar's time).
#
# usage: bench/pak/manyfiles.sh [pakbench binary] [files in one folder, default 20000] [small files, default 1000000]
# VKS_BENCH_DIR chooses the scratch folder (default a fresh one under /tmp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bench/pak/pakbench}
flat=${2:-20000}
many=${3:-1000000}
work=${VKS_BENCH_DIR:-$(mktemp -d /tmp/pakmany.XXXXXX)}
trap 'rm -rf "$work"' EXIT

make_tree() {  # make_tree <folder> <files> <files per folder>
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
root, count, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    d = root if per >= count else os.path.join(root, f"d{i // per:04d}")
    if i % per == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:07d}.txt"), "wb") as f:
        f.write((f"line {i} of a small text file\r\n" * (1 + i % 5)).encode())
PY
}

wall() {  # wall <command...>: prints the wall seconds of the command
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

compare() {  # compare <label> <files> <files per folder>
  local label=$1 files=$2 per=$3 src="$work/$1"
  make_tree "$src" "$files" "$per"
  tar cf "$work/$label.tar" -C "$src" .
  "$bin" pack "$src" "$work/$label.pak" >/dev/null
  sync
  cat "$work/$label.tar" "$work/$label.pak" >/dev/null
  mkdir "$work/tar-$label"
  local t_tar t_ours
  t_tar=$(wall tar xf "$work/$label.tar" -C "$work/tar-$label")
  t_ours=$(wall "$bin" extract "$work/$label.pak" "$work/ours-$label")
  diff -r -q "$src" "$work/ours-$label" >/dev/null && same=yes || same=NO
  printf '%-32s tar xf %8.3f s   ours %8.3f s   ours/tar %5.2f   (goal <= 2; tree equal: %s)\n' \
    "$label ($files files)" "$t_tar" "$t_ours" "$(awk -v a="$t_ours" -v b="$t_tar" 'BEGIN { print a / b }')" "$same"
  rm -rf "$src" "$work/tar-$label" "$work/ours-$label" "$work/$label.tar" "$work/$label.pak"
}

compare one-folder "$flat" "$flat"
compare small-files "$many" 1000
