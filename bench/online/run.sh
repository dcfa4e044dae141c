#!/usr/bin/env bash
# Starts a throwaway MariaDB, loads db/schema.sql and db/grants.sql, adds
# 10,000 active mods and runs the listing benchmark against it.
#   bench/online/run.sh [build/bench/online/bench_online_listing] [mods=10000] [runs=15]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$root/build/bench/online/bench_online_listing}
mods=${2:-10000}
runs=${3:-15}
dir=$(mktemp -d /tmp/vks-bench-mariadb.XXXXXX)
port=$((30000 + RANDOM % 20000))
trap '"$root/scripts/mariadb.sh" stop "$dir" >/dev/null; rm -rf "$dir"' EXIT
"$root/scripts/mariadb.sh" start "$dir" "$port" >/dev/null
sql() { mariadb --no-defaults --socket="$dir/s.sock" -uroot "$@"; }
password=bench$RANDOM$RANDOM
sql -e "CREATE DATABASE vks_mods"
sql vks_mods <"$root/db/schema.sql"
{ cat "$root/db/grants.sql"; echo "ALTER USER 'vks_client'@'%' IDENTIFIED BY '$password';"; } | sql
sql vks_mods -e "INSERT INTO mods (Name, DownLink, PictDescrLink, updated_date, Active, downloads, fsize)
  SELECT CONCAT('Sample mod number ', seq), CONCAT('http://127.0.0.1/files/', seq, '_full.zip'),
         CONCAT('http://127.0.0.1/files/', seq, '_prev.zip'), '5.3.2010', 1, seq * 7, '12.50'
  FROM seq_1_to_$mods"
"$bench" 127.0.0.1 "$port" vks_client "$password" vks_mods "$runs"
