#!/usr/bin/env bash
# Update package benchmark: a package of <files> files and <MiB> MiB from the
# stand-in site, downloaded (against curl -s -o), verified (against b2sum) and
# applied (against unzip -oq followed by sync), with peak memory of each stage.
# Usage: bench/web/run.sh [build folder=build] [MiB=100] [files=2000]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-100}
files=${3:-2000}
work=$(mktemp -d)
trap 'kill ${site_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1

# Half random bytes, half text, in folders of 100 files; VKS.exe among them.
mkdir -p "$work/src" "$work/site"
per=$(( mib * 1024 * 1024 / files ))
for ((i = 0; i < files; i++)); do
  d="$work/src/dir$(( i / 100 ))"; mkdir -p "$d"
  if (( i % 4 )); then head -c "$per" /dev/urandom > "$d/f$i.bin"
  else { yes "line $i of a settings text with some words in it" || true; } | head -c "$per" > "$d/f$i.txt"; fi
done
cp "$build/launcher/VKS.exe" "$work/src/VKS.exe"
(cd "$work/src" && zip -q -r -1 "$work/site/pkg.zip" .)
"$build/src/standins/site/vks_sign" keygen "$work/key" "$work/key.pub"
"$build/src/standins/site/vks_sign" sign "$work/key" "$work/site/pkg.zip" tr 1.3.0.2
size=$(stat -c %s "$work/site/pkg.zip")
"$build/src/standins/site/vks_site" "$work/site" > "$work/url" & site_pid=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
url="$(cat "$work/url")/pkg.zip"
bench="$build/bench/web/webbench"

# measure <label> <command...>: prints "wall cpu maxrss_kib" of the command
# (our program reports its own wall and CPU time, without the start of the
# process and its libraries; the reference tools start in a few milliseconds)
measure() {
  local out own
  out=$( { /usr/bin/time -o "$work/time" -f "%e %U %S %M" "${@:2}" > "$work/stdout"; } 2>&1 | tail -n 1)
  read -r wall user sys rss < "$work/time"
  own=$(cat "$work/stdout")
  if [[ "$own" =~ ^[0-9.]+\ [0-9.]+$ ]]; then echo "$own $rss"; else echo "$wall $(echo "$user + $sys" | bc) $rss"; fi
}
ratio() { echo "scale=2; $1 / $2" | bc; }
best() {  # best of three runs of the command: wall cpu rss
  local b="" line
  for _ in 1 2 3; do
    sync; line=$(measure x "$@")
    if [ -z "$b" ] || (( $(echo "${line%% *} < ${b%% *}" | bc) )); then b=$line; fi
  done
  echo "$b"
}

echo "package: $(( size / 1024 / 1024 )) MiB, $files files"
read -r cw cc cr <<<"$(best curl -s -o "$work/curl.zip" "$url")"
read -r ow oc or <<<"$(best "$bench" download "$url" "$work/vks.new")"
echo "download: curl ${cw}s (cpu ${cc}s), ours ${ow}s (cpu ${oc}s, peak ${or} KiB): ratio $(ratio "$ow" "$cw")"
read -r bw bc_ br <<<"$(best b2sum "$work/site/pkg.zip")"
read -r vw vc vr <<<"$(best "$bench" verify "$work/site/pkg.zip" "$work/key.pub" tr 1.3.0.2)"
echo "verify: b2sum ${bw}s, ours ${vw}s (peak ${vr} KiB): ratio $(ratio "$vw" "$bw")"
# The apply: both start from a fresh folder and end with the data on disk.
best_apply() {  # <prepare function> <command...>
  local b="" line
  for _ in 1 2 3; do
    "$1"; sync; line=$(measure x "${@:2}")
    if [ -z "$b" ] || (( $(echo "${line%% *} < ${b%% *}" | bc) )); then b=$line; fi
  done
  echo "$b"
}
prepare_ref() { rm -rf "$work/ref"; mkdir "$work/ref"; }
prepare_ours() {
  rm -rf "$work/dest"; mkdir "$work/dest"
  cp "$build/launcher/VKS.exe" "$work/dest/"; cp "$work/site/pkg.zip" "$work/dest/vks.new"
}
read -r uw uc ur <<<"$(best_apply prepare_ref bash -c "unzip -oq '$work/site/pkg.zip' -d '$work/ref' && sync")"
read -r aw ac ar <<<"$(best_apply prepare_ours "$bench" apply "$work/dest/vks.new" "$work/dest")"
echo "apply: unzip -oq + sync ${uw}s, ours ${aw}s (peak ${ar} KiB): ratio $(ratio "$aw" "$uw")"
