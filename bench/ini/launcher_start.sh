#!/usr/bin/env bash
# Times the start of the built VKS.exe on a demo launcher folder (offscreen,
# ended as soon as its window shows: VKS_QUIT_WHEN_SHOWN) and reports how
# often the start opens vks.ini and Languages.ini (strace).
#   cold:  the two files dropped from the page cache before each start
#   warm:  the same start with the files already cached (the reference)
#   large: a 50 MB vks.ini, against the warm start
# Usage: bench/ini/launcher_start.sh [build folder] [starts=7]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
starts=${2:-7}
command -v strace >/dev/null || "$root/scripts/install-deps.sh"

work=$(mktemp -d /tmp/vks-bench-start-XXXXXX)
trap 'rm -rf "$work"' EXIT
exe=$("$build/tests/demo/vks_make_demo" "$work/demo")
app=$(dirname "$exe")
export VKS_REGISTRY_DIR="$work/demo/registry" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen VKS_QUIT_WHEN_SHOWN=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

drop_cache() {
  python3 - "$@" <<'PY'
import os, sys
for path in sys.argv[1:]:
    if os.path.exists(path):
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}

# Best wall time of $starts starts, in milliseconds; $1 = cold|warm.
best_start() {
  local best=999999
  for _ in $(seq "$starts"); do
    [ "$1" = cold ] && drop_cache "$app/vks.ini" "$app/Languages.ini"
    local t0 t1
    t0=$(date +%s%N)
    timeout 60 "$exe" >/dev/null 2>&1
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}

timeout 60 "$exe" >/dev/null 2>&1  # first start: vks.ini made, language chosen
strace -f -e trace=openat,open -o "$work/trace" "$exe" >/dev/null 2>&1
count() { grep -E "\"[^\"]*/$1(\\.vks-tmp-[0-9-]+)?\"" "$work/trace" | grep -vc ENOENT || true; }
reads() { grep -E "\"[^\"]*/$1\"" "$work/trace" | grep -vc ENOENT || true; }
echo "files opened at start: vks.ini $(count vks.ini) times ($(reads vks.ini) to read), Languages.ini $(count Languages.ini) times ($(reads Languages.ini) to read)"

cold=$(best_start cold)
warm=$(best_start warm)
echo "start, files not cached: ${cold} ms; files cached: ${warm} ms; ratio $(python3 -c "print(f'{$cold/$warm:.2f}')")"

python3 - "$app/vks.ini" <<'PY'
import sys
path = sys.argv[1]
with open(path, 'rb') as f:
    text = f.read()
parts = [text if text.endswith(b'\r\n') else text + b'\r\n']
size, section = len(text), 0
while size < 50 << 20:
    block = b'[Filler%d]\r\n' % section + b''.join(b'key%d=some value of a setting %d\r\n' % (k, k) for k in range(1000))
    parts.append(block)
    size += len(block)
    section += 1
with open(path, 'wb') as f:
    f.write(b''.join(parts))
PY
large=$(best_start warm)
echo "start with a 50 MB vks.ini: ${large} ms; ratio to the cached start $(python3 -c "print(f'{$large/$warm:.1f}')")"
