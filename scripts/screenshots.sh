#!/usr/bin/env bash
# Pictures of every window of the launcher and the updater under Xvfb, made
# from a fresh demo installation, into build/screenshots/<language>/.
#   scripts/screenshots.sh [language ...]     (default: English Russian)
# Needs a build (scripts/build.sh); starts and stops the demo's mod database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
out=$build/screenshots
demo=$out/demo
languages=("$@")
[ ${#languages[@]} -gt 0 ] || languages=(English Russian)

export VKS_REGISTRY_DIR=$demo/registry XDG_RUNTIME_DIR=$demo/runtime
exe=$("$build/tests/demo/vks_make_demo" "$demo")
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
launcher=$(dirname "$exe")
cp "$build/launcher/vks_updater.exe" "$launcher/"

# The demo's sample mods in a MariaDB of our own on a free port of 127.0.0.1
# (the demo's fixed port may be taken by a running demo).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
db=$demo/mariadb
"$root/scripts/mariadb.sh" start "$db" "$port" >/dev/null
trap '"$root/scripts/mariadb.sh" stop "$db" >/dev/null 2>&1 || true' EXIT
sql() { mariadb --no-defaults --socket="$db/s.sock" -uroot "$@"; }
sql -e "DROP DATABASE IF EXISTS vks_mods; CREATE DATABASE vks_mods"
sql vks_mods <"$root/db/schema.sql"
{ cat "$root/db/grants.sql"; echo "ALTER USER 'vks_client'@'%' IDENTIFIED BY 'vks-demo';"; } | sql
sql vks_mods <"$root/db/sample_mods.sql"

# Nothing leaves the machine: no update hosts answer, proxies are a closed port.
export VKS_SITE_HOSTS=127.0.0.1:9 VKS_WEB_TIMEOUT_SECONDS=3
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1

for language in "${languages[@]}"; do
  pictures=$out/$language
  rm -rf "$pictures" && mkdir -p "$pictures"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -e
    launcher=$1 pictures=$2 language=$3 shots=$4 port=$5
    "$shots" "$launcher" "$pictures" "$language" "$port" >/dev/null
    # The updater is a program of its own: its window once the server query
    # has failed and its message is answered.
    "$launcher/vks_updater.exe" & pid=$!
    for _ in $(seq 40); do
      w=$(xdotool search --onlyvisible --name "VKS Updater" 2>/dev/null | head -1) && [ -n "$w" ] && break
      sleep 0.25
    done
    sleep 5
    import -window root "$pictures/updater-message.png"
    xdotool key Return; sleep 1
    import -window root "$pictures/updater.png"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
  ' _ "$launcher" "$pictures" "$language" "$build/tests/demo/vks_screenshots" "$port"
  echo "screenshots: $pictures"
done
