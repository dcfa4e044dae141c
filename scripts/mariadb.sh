#!/usr/bin/env bash
# A throwaway MariaDB server for tests and the demo, on 127.0.0.1 only:
#   scripts/mariadb.sh start DIR PORT   creates DIR on first use, starts the server, waits until it answers
#   scripts/mariadb.sh stop DIR         shuts it down
# The socket is DIR/s.sock; root has no password and is reached through it.
# No system service is used or needed.
set -euo pipefail

usage() { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
socket=$dir/s.sock
pidfile=$dir/mariadbd.pid
admin=(mariadb-admin --no-defaults --socket="$socket" -uroot --connect-timeout=2)

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

case $command in
  start)
    [ $# -eq 3 ] || usage
    port=$3
    if running && "${admin[@]}" ping >/dev/null 2>&1; then
      echo "mariadb: already running in $dir"
      exit 0
    fi
    # Temporary tables in a folder of this server's own: two servers set up
    # at once must not meet in /tmp.
    mkdir -p "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
      rm -rf "$dir/data"
      mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
        cat "$dir/install.log" >&2
        echo "mariadb: could not create the data folder in $dir" >&2
        exit 1
      }
    fi
    nohup mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" --socket="$socket" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$pidfile" \
      --tmpdir="$dir/tmp" --log-error="$dir/error.log" --innodb-buffer-pool-size=64M \
      --max-connections=500 </dev/null >/dev/null 2>&1 &
    for _ in $(seq 1 120); do
      if "${admin[@]}" ping >/dev/null 2>&1; then
        echo "mariadb: running on 127.0.0.1:$port, socket $socket"
        exit 0
      fi
      sleep 0.5
    done
    tail -n 30 "$dir/error.log" >&2 || true
    echo "mariadb: the server in $dir did not start" >&2
    exit 1
    ;;
  stop)
    if ! running; then
      echo "mariadb: not running in $dir"
      exit 0
    fi
    pid=$(cat "$pidfile")
    "${admin[@]}" shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do
      kill -0 "$pid" 2>/dev/null || { echo "mariadb: stopped"; exit 0; }
      sleep 0.5
    done
    echo "mariadb: the server in $dir did not stop" >&2
    exit 1
    ;;
  *) usage ;;
esac
