#!/usr/bin/env bash
# Sets everything up and starts the launcher on a demo installation: a game
# with its archives, sample mods in FanMods and a registry naming the game.
# Without a display the launcher runs under Xvfb and a screenshot is saved.
# The demo's mod database stops with the demo when there is no display; with
# one it keeps running after the launcher ends (the demo says how to stop it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
demo=${VKS_DEMO_DIR:-$build/demo}

"$root/scripts/install-deps.sh"
echo "demo: building into $build"
"$root/scripts/build.sh"

exe=$("$build/tests/demo/vks_make_demo" "$demo")
launcher=$(dirname "$exe")
export VKS_REGISTRY_DIR="$demo/registry"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "demo: launcher folder $launcher, game $demo/Orvex"

# The stand-in update site on 127.0.0.1 offers the next launcher version; the
# launcher and its updater talk to it only (proxies point at a closed port).
cp "$build/launcher/vks_updater.exe" "$launcher/"
[ -f "$launcher/vks.ini" ] || printf '[Main]\r\nLanguage=English\r\n' > "$launcher/vks.ini"
sed -i '/^Check_for_updates=/d; s/^\[Main\]\r$/[Main]\r\nCheck_for_updates=On\r/' "$launcher/vks.ini"
mkdir -p "$demo/site"
"$build/src/standins/site/vks_site" "$demo/site" > "$demo/site.url" & site_pid=$!
headless=1
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && headless=0
db=$demo/mariadb
stop_db() { "$root/scripts/mariadb.sh" stop "$db" >/dev/null 2>&1 || true; }
trap 'kill $site_pid 2>/dev/null || true; [ $headless = 0 ] || stop_db' EXIT
for _ in $(seq 50); do [ -s "$demo/site.url" ] && break; sleep 0.1; done
host=$(sed 's|http://||' "$demo/site.url")
next=$("$root/scripts/demo-site.sh" "$build" "$launcher" "$demo/site" "$host")
"$root/scripts/demo-online-db.sh" "$demo" "$launcher" "$demo/site" "$host"
export VKS_SITE_HOSTS="$host" http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1
echo "demo: stand-in update site at http://$host offers version $next"

if [ $headless = 0 ]; then
  "$exe"
  echo "demo: the mod database keeps running; stop it with: scripts/mariadb.sh stop $db"
  exit
fi

# Without a display: the launcher finds the update, hands over to the
# updater, which applies it and rolls it back; a screenshot at each stage.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  shots=$1 exe=$2
  shot() { sleep "${3:-2}"; import -window root "$shots/$1.png"; }
  key() { xdotool key "$1"; }
  "$exe" & sleep "${VKS_DEMO_SECONDS:-4}"
  import -window root "$shots/screenshot.png"                   # the launcher asks to update
  key Return; sleep 1; key Escape                             # yes; keep the mods
  shot updater-found 4                                        # the updater offers the version
  key Return; shot updater-applied 8                          # downloaded, verified, applied
  key Escape; shot updater-window 1                           # the window, rollback enabled
  for w in $(xdotool search --onlyvisible --name "VKS Updater"); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" = 520 ] && xdotool mousemove $((X + 363)) $((Y + 175)) click 1 && break
  done
  sleep 1; key Return; shot updater-rolledback 2              # rolled back
  key Return; shot updater-after-rollback 1
' _ "$demo" "$exe"
echo "demo: no display here; the launcher ran under Xvfb, screenshots saved in $demo:"
echo "  screenshot.png (update found), updater-found.png, updater-applied.png, updater-window.png,"
echo "  updater-rolledback.png, updater-after-rollback.png"
# The author's side: register, publish, moderate; a player installs the mod.
"$root/scripts/demo-author.sh" "$build" "$demo" "$launcher" "$demo/site" "$host"
# The two sample mods that need merges go into the game through "Prepare game" and out again.
rm -f "$demo"/merges-*.png
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/demo/vks_demo_author" "$launcher/VKS.exe" "$demo" merges
echo "demo: \"Lantern Texts\" and \"Lantern Quest\" were merged into the game and removed again; screenshots in"
echo "  $demo: merges-*.png (ticked, progress, messages, done)"
stop_db
echo "demo: the mod database in $db is stopped"
