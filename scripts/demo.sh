#!/usr/bin/env bash
# Sets everything up and starts the launcher on a demo installation: a game
# with its archives, sample mods in FanMods and a registry naming the game.
# Without a display the launcher runs under Xvfb and a screenshot is saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
demo=${VKS_DEMO_DIR:-$build/demo}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null

exe=$("$build/tests/demo/vks_make_demo" "$demo")
"$root/scripts/demo-online-db.sh" "$demo" "$(dirname "$exe")"
export VKS_REGISTRY_DIR="$demo/registry"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "demo: launcher folder $(dirname "$exe"), game $demo/Orvex"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi

shot="$demo/screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep "${VKS_DEMO_SECONDS:-4}"
  import -window root "$2"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
' _ "$exe" "$shot"
echo "demo: no display here; the launcher ran under Xvfb, screenshot saved to $shot"
