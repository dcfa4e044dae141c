#!/usr/bin/env bash
# Download and install of a mod archive from the stand-in site, as the
# browser does it, against `curl -s -o` then `unzip -q` and `sync` (our
# extractor flushes what it writes), with the peak memory of each.
#   bench/online/install.sh [build folder=build] [MiB=256] [runs=3]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-256}
runs=${3:-3}
work=$(mktemp -d)
trap 'kill ${site_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1

# A mod folder of 4 MiB files, three random to one text, zipped at level 1:
# the text compresses to almost nothing, so MiB/3 files make an archive of
# about MiB MiB.
mkdir -p "$work/src/Bench Mod/data" "$work/site/files"
for ((i = 0; i < mib / 3; i++)); do
  if (( i % 4 )); then head -c 4194304 /dev/urandom > "$work/src/Bench Mod/data/f$i.bin"
  else { yes "line $i of a mod's text table with some words in it" || true; } | head -c 4194304 > "$work/src/Bench Mod/data/f$i.txt"; fi
done
(cd "$work/src" && zip -q -r -1 "$work/site/files/Bench_full.zip" .)
size=$(stat -c %s "$work/site/files/Bench_full.zip")
"$build/src/standins/site/vks_site" "$work/site" > "$work/url" & site_pid=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
url="$(cat "$work/url")/files/Bench_full.zip"

# run <command...>: "wall peak_kib" of the whole command
run() {
  rm -rf "$work/out" && mkdir -p "$work/out/FanMods" && sync
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" > /dev/null
  cat "$work/time"
}
reference() { curl -s -o "$work/out/1.zip" "$url" && unzip -q "$work/out/1.zip" -d "$work/out/FanMods" && ${1:-true}; }
export -f reference; export work url
ours=() synced=() unsynced=() peak=0 refpeak=0
for ((r = 0; r < runs; r++)); do
  read -r w m <<<"$(run "$build/bench/online/bench_online_install" "$url" "$work/out")"
  ours+=("$w"); (( m > peak )) && peak=$m
  read -r w m <<<"$(run bash -c 'reference sync')"
  synced+=("$w"); (( m > refpeak )) && refpeak=$m
  read -r w m <<<"$(run bash -c reference)"
  unsynced+=("$w")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
o=$(median "${ours[@]}") t=$(median "${synced[@]}") u=$(median "${unsynced[@]}")
ratio() { echo "scale=2; $1 / $2" | bc; }
echo "mod archive: $(( size / 1024 / 1024 )) MiB from the stand-in site, median of $runs runs"
echo "curl + unzip + sync: ${t}s; without sync: ${u}s (peak ${refpeak} KiB of the largest step)"
echo "ours: ${o}s (peak $(( peak / 1024 )) MiB): ratio $(ratio "$o" "$t") against curl + unzip + sync," \
     "$(ratio "$o" "$u") without sync (goal <= 1.5, peak < 64 MiB)"
