#!/usr/bin/env bash
# Screenshots of the online mod database on a demo installation of its own
# (build/demo-online: launcher, game, site and database), under Xvfb: the
# browser's list, a preview, a download in progress and the installed mod in
# the main list after the launcher restarted itself. Saved beside the demo's
# screenshots in build/demo as online-*.png; the demo's own installation,
# pictures and database stay as they are. Needs a build (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
pictures=${VKS_DEMO_DIR:-$build/demo}
demo=${VKS_DEMO_ONLINE_DIR:-$build/demo-online}
mkdir -p "$pictures"

exe=$("$build/tests/demo/vks_make_demo" "$demo")
launcher=$(dirname "$exe")
export VKS_REGISTRY_DIR="$demo/registry" XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$demo/site" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/src/standins/site/vks_site" "$demo/site" > "$demo/site.url" & site_pid=$!
trap 'kill $site_pid 2>/dev/null || true; "$root/scripts/mariadb.sh" stop "$demo/mariadb" >/dev/null 2>&1 || true' EXIT
for _ in $(seq 50); do [ -s "$demo/site.url" ] && break; sleep 0.1; done
host=$(sed 's|http://||' "$demo/site.url")
[ -f "$launcher/vks.ini" ] || printf '[Main]\r\nLanguage=English\r\n' > "$launcher/vks.ini"
VKS_DEMO_DB_PORT=${VKS_DEMO_DB_PORT:-$((34000 + RANDOM % 1000))} "$root/scripts/demo-online-db.sh" "$demo" "$launcher" "$demo/site" "$host"
sed -i '/^Check_for_updates=/d; s/^\[Main\]\r$/[Main]\r\nCheck_for_updates=Off\r/' "$launcher/vks.ini"
export VKS_SITE_HOSTS="$host" http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  shots=$1 exe=$2 site=$3
  shot() { sleep "${2:-1}"; import -window root "$shots/online-$1.png"; }
  window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
  # click <window> <x> <y>: a click at a point of the window
  click() { eval "$(xdotool getwindowgeometry --shell "$1")"; xdotool mousemove $((X + $2)) $((Y + $3)) click 1; }
  "$exe" & sleep "${VKS_DEMO_SECONDS:-4}"
  main=$(window "Zandrel")
  click "$main" "${VKS_MENU_X:-567}" "${VKS_MENU_Y:-8}"   # the menu item Internet MoDs DB
  sleep 4
  browser=$(window "Orvex Mods Internet Database")
  shot browser 1                                # the list; the newest mod previewed
  click "$browser" 560 80; shot preview 3        # another mod: its preview fetched
  click "$browser" 420 62                       # tick the first mod (Orvex Bestiary Texts)
  click "$browser" 420 100                      # and the third (Quiet Nights)
  echo 150000 > "$site/throttle.txt"            # a slow site, to see the download run
  click "$browser" 724 373; shot downloading 3
  for _ in $(seq 60); do sleep 1; xdotool search --onlyvisible --name "^Zandrel$" >/dev/null 2>&1 && break; done
  shot question 1
  rm -f "$site/throttle.txt"
  xdotool key Return                            # yes: restart
  shot installed 6                              # the new mods in the main list
' _ "$pictures" "$exe" "$demo/site"
echo "demo: screenshots in $pictures: online-browser.png, online-preview.png, online-downloading.png,"
echo "  online-question.png, online-installed.png"
