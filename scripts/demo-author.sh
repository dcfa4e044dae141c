#!/usr/bin/env bash
# The author's side of the demo, under Xvfb: a new author registers, logs in
# and publishes a mod of their own (it waits for a moderator), the demo's
# moderator activates it, and a player's browser lists, downloads and
# installs it into FanMods. The real windows
# are driven by tests/demo/demo_author.cpp; a screenshot of each stage is
# saved in DEMO_DIR (author-*.png, moderator-*.png, player-*.png,
# restarted-*.png).
#   scripts/demo-author.sh BUILD_DIR DEMO_DIR LAUNCHER_DIR SITE_FOLDER SITE_HOST
# Needs the demo's database (scripts/demo-online-db.sh) and its site running.
set -euo pipefail
build=$1 demo=$2 launcher=$3 site=$4 host=$5
driver=$build/tests/demo/vks_demo_author
mod=" Bridges of Karth"

# The demo's accounts; these passwords exist only here.
author_user=demo_writer author_password=quill-and-ink
moderator_user=demo_moderator moderator_password=lantern-keeper
cipher=$("$driver" encrypt password "$moderator_password")
[[ $cipher =~ ^[A-Za-z0-9]+$ ]] || { echo "demo: unexpected cipher text" >&2; exit 1; }
mariadb --no-defaults --socket="$demo/mariadb/s.sock" -uroot vks_mods \
  -e "UPDATE users SET password='$cipher' WHERE username='$moderator_user' AND type='m'"

# The author works in a launcher folder of their own that holds the new mod;
# the moderator and the player use the demo's launcher, which does not have
# it. No update question.
author_launcher=$demo/author-launcher
rm -rf "$author_launcher"
cp -a "$launcher" "$author_launcher"
cp -a "$demo/author-mods/KarthBridges" "$author_launcher/FanMods/"
for ini in "$launcher/vks.ini" "$author_launcher/vks.ini"; do
  sed -i 's/^Check_for_updates=.*\r$/Check_for_updates=Off\r/' "$ini"
done
rm -f "$demo"/author-*.png "$demo"/moderator-*.png "$demo"/player-*.png "$demo"/restarted-*.png

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  driver=$1 demo=$2 launcher=$3 author_launcher=$4 site=$5 host=$6 mod=$7
  VKS_DEMO_USER=$8 VKS_DEMO_PASSWORD=$9 \
    "$driver" "$author_launcher/VKS.exe" "$demo" author "$site" "http://$host" "$mod"
  VKS_DEMO_USER=${10} VKS_DEMO_PASSWORD=${11} \
    "$driver" "$launcher/VKS.exe" "$demo" moderator "$mod"
  "$driver" "$launcher/VKS.exe" "$demo" player "$mod" KarthBridges
  "$driver" "$launcher/VKS.exe" "$demo" restarted "$mod"
' _ "$driver" "$demo" "$launcher" "$author_launcher" "$site" "$host" "$mod" \
  "$author_user" "$author_password" "$moderator_user" "$moderator_password"
echo "demo: $author_user published \"${mod# }\", $moderator_user activated it, the player installed it into"
echo "  $launcher/FanMods/KarthBridges;"
echo "  screenshots in $demo: author-*.png, moderator-*.png, player-*.png, restarted-*.png"
