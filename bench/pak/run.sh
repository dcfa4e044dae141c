#!/usr/bin/env bash
# Packing and extraction speed of our volume code against 7-Zip (zip, -mx5,
# all threads), zip -6 / unzip and raw zlib level 6 on one core, on the same
# generated corpus. Prints each time, the ratios and our peak memory.
#
# usage: bench/pak/run.sh [pakbench binary] [corpus MiB, default 500] [files, default 5000]
# VKS_BENCH_DIR chooses the scratch folder (default a fresh one under /tmp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bench/pak/pakbench}
mib=${2:-500}
files=${3:-5000}
work=${VKS_BENCH_DIR:-$(mktemp -d /tmp/pakbench.XXXXXX)}
sevenzip=$(command -v 7z || command -v 7zz)
trap 'rm -rf "$work"' EXIT

python3 "$here/gen_corpus.py" "$work/corpus" "$mib" "$files"
sync
cat $(find "$work/corpus" -type f) >/dev/null   # page cache warm for every contender

timed() {  # timed <label> <command...>: wall seconds into $label.t
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/$label.time" "$@" >"$work/$label.out" 2>&1
  read -r secs kib <"$work/$label.time"
  printf '%-26s %8.2f s  peak %7d KiB\n' "$label" "$secs" "$kib"
  eval "t_$label=$secs"
}

echo "corpus: $(du -sm "$work/corpus" | cut -f1) MiB, $(find "$work/corpus" -type f | wc -l) files, $(nproc) cores"
timed pack "$bin" pack "$work/corpus" "$work/v.pak"
timed pack1 "$bin" pack "$work/corpus" "$work/v1.pak" 1
cmp -s "$work/v.pak" "$work/v1.pak" && echo "parallel pack byte-identical to single-threaded: yes" || echo "parallel pack byte-identical: NO"
timed extract "$bin" extract "$work/v.pak" "$work/x"
rm -rf "$work/x"
timed extract1 "$bin" extract "$work/v.pak" "$work/x" 1
diff -r -q "$work/corpus" "$work/x" >/dev/null && echo "extracted tree equals the corpus: yes" || echo "extracted tree equals the corpus: NO"
rm -rf "$work/x"
cd "$work/corpus"; timed 7z_a "$sevenzip" a -tzip -mx5 -mmt=on "$work/7z.zip" .; cd - >/dev/null
timed 7z_x "$sevenzip" x -y "-o$work/x7" "$work/7z.zip"
rm -rf "$work/x7"
cd "$work/corpus"; timed zip_r6 zip -q -r -6 "$work/z.zip" .; cd - >/dev/null
mkdir -p "$work/xu"
timed unzip unzip -q "$work/z.zip" -d "$work/xu"
rm -rf "$work/xu"
"$bin" zlib "$work/corpus" >"$work/zlib.out"
t_zdef=$(sed -n 's/^deflate_s=//p' "$work/zlib.out")
t_zinf=$(sed -n 's/^inflate_s=//p' "$work/zlib.out")
printf '%-26s %8.2f s\n' "zlib deflate (1 core)" "$t_zdef" "zlib inflate (1 core)" "$t_zinf"
echo "sizes: ours $(stat -c %s "$work/v.pak"), 7z zip $(stat -c %s "$work/7z.zip"), zip $(stat -c %s "$work/z.zip")"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "pack speed vs 7z a -tzip -mx5 -mmt=on:  $(ratio "$t_7z_a" "$t_pack")x   (goal >= 1.5)"
echo "extract speed vs unzip:                 $(ratio "$t_unzip" "$t_extract")x   (goal >= 2)"
echo "extract speed vs 7z x:                  $(ratio "$t_7z_x" "$t_extract")x   (goal >= 1)"
echo "one-core pack time / raw zlib deflate:  $(ratio "$t_pack1" "$t_zdef")   (goal <= 1.05)"
echo "one-core extract time / raw zlib inflate: $(ratio "$t_extract1" "$t_zinf")   (goal <= 1.10)"
