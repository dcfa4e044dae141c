#!/usr/bin/env bash
# The demo's mod database: a throwaway MariaDB in DEMO/mariadb on 127.0.0.1
# with db/schema.sql, db/grants.sql and db/sample_mods.sql, and the demo
# launcher's vks.ini pointing its fallback server at it. Given the demo
# site's folder and host, the site also hands out the connection text
# (db_inf.php) and the sample mods' preview and full archives, and the
# sample rows link to it.
#   scripts/demo-online-db.sh DEMO_DIR LAUNCHER_DIR [SITE_DIR SITE_HOST]
# Stop it with: scripts/mariadb.sh stop DEMO_DIR/mariadb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VKS_BUILD_DIR:-$root/build}
demo=$1
launcher=$2
site=${3:-}
site_host=${4:-127.0.0.1:8080}
port=${VKS_DEMO_DB_PORT:-33061}
dir=$demo/mariadb
password=vks-demo

"$root/scripts/mariadb.sh" start "$dir" "$port" >/dev/null
sql() { mariadb --no-defaults --socket="$dir/s.sock" -uroot "$@"; }
sql -e "DROP DATABASE IF EXISTS vks_mods; CREATE DATABASE vks_mods"
sql vks_mods <"$root/db/schema.sql"
{ cat "$root/db/grants.sql"; echo "ALTER USER 'vks_client'@'%' IDENTIFIED BY '$password';"; } | sql
sed "s|http://127.0.0.1:8080/|http://$site_host/|g" "$root/db/sample_mods.sql" | sql vks_mods
if [ -n "$site" ]; then
  "$build/tests/demo/vks_make_demo_site" "$site" "127.0.0.1;$port;vks_client;$password;vks_mods" >/dev/null
fi

# The fallback server, enciphered under the default FallbackConnectionKey:
# 127.0.0.1, 33061, vks_client, vks-demo, vks_mods.
ini=$launcher/vks.ini
if ! grep -q '^\[OnlineDB\]' "$ini" 2>/dev/null; then
  printf '\r\n[OnlineDB]\r\nFallbackHost=LBg5SXIW8i8J\r\nFallbackPort=JZqRoWI\r\nFallbackUser=M4Aa7WFwqGcrbD\r\nFallbackPassword=M4AaJTOCaKP\r\nFallbackDb=M4Aa7uF74eJ\r\n' >>"$ini"
fi
echo "demo: mod database on 127.0.0.1:$port (stop: scripts/mariadb.sh stop $dir)"
