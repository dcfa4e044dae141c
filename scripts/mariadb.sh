#!/usr/bin/env bash
# A throwaway MariaDB server for tests and the demo, on 127.0.0.1 only:
#   scripts/mariadb.sh start DIR PORT   creates DIR on first use, starts the server, waits until it answers
#   scripts/mariadb.sh stop DIR         shuts it down
# The socket is DIR/s.sock; root has no password and is reached through it.
# No system service is used or needed. The server is a throwaway: it never
# flushes to disk, so a machine busy writing does not hold up its start.
# A start gives up after VKS_MARIADB_START_SECONDS (default 200), with the
# server's log.
set -euo pipefail

usage() { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
socket=$dir/s.sock
pidfile=$dir/mariadbd.pid
admin=(mariadb-admin --no-defaults --socket="$socket" -uroot --connect-timeout=2)

# Options for a server whose data need not survive a crash of the machine.
throwaway=(--innodb-flush-method=nosync --innodb-flush-log-at-trx-commit=0 --skip-innodb-doublewrite
  --innodb-log-file-size=16M --skip-sync-frm)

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
    deadline=$((SECONDS + ${VKS_MARIADB_START_SECONDS:-200}))
    if [ ! -d "$dir/data/mysql" ]; then
      rm -rf "$dir/data"
      timeout "$((deadline - SECONDS))" mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --tmpdir="$dir/tmp" --auth-root-authentication-method=normal --skip-test-db "${throwaway[@]}" \
        >"$dir/install.log" 2>&1 || {
        tail -n 30 "$dir/install.log" >&2
        echo "mariadb: could not create the data folder in $dir within its time" >&2
        rm -rf "$dir/data"
        exit 1
      }
    fi
    nohup mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" --socket="$socket" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$pidfile" \
      --tmpdir="$dir/tmp" --log-error="$dir/error.log" --innodb-buffer-pool-size=64M \
      --max-connections=500 "${throwaway[@]}" </dev/null >/dev/null 2>&1 &
    server=$!
    while [ $SECONDS -lt $deadline ]; do
      if "${admin[@]}" ping >/dev/null 2>&1; then
        echo "mariadb: running on 127.0.0.1:$port, socket $socket"
        exit 0
      fi
      if ! kill -0 "$server" 2>/dev/null; then
        tail -n 30 "$dir/error.log" >&2 || true
        echo "mariadb: the server in $dir ended before it answered" >&2
        exit 1
      fi
      sleep 0.5
    done
    tail -n 30 "$dir/error.log" >&2 || true
    echo "mariadb: the server in $dir did not answer within ${VKS_MARIADB_START_SECONDS:-200} s" >&2
    kill "$server" 2>/dev/null || true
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
