#!/usr/bin/env bash
# A private MariaDB server on loopback, for scripts/test.sh and for running
# one test program by hand: its own data folder and socket under DIR, a free
# high port, the test user the tests log in as.
# The system's MariaDB is never started or changed.
#
#   bash tests/support/mariadb-test-server.sh start /tmp/cvp-mariadb   # then: source /tmp/cvp-mariadb/env.sh
#   bash tests/support/mariadb-test-server.sh stop /tmp/cvp-mariadb
#
# Started again in the same folder, it listens on the port it had.
#
# env.sh exports what tests/support/MariaDb.h reads:
#   CVP_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD, _SOCKET
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1 dir=$2

# The server's socket: in DIR, or where DIR's path is too long for a socket
# address (108 bytes with the server's own suffixes), in a short folder of its
# own under /tmp, named in DIR/socket-folder while the server runs.
socket_path() {
  if [ -f "$dir/socket-folder" ]; then
    echo "$(cat "$dir/socket-folder")/mariadb.sock"
  else
    echo "$dir/mariadb.sock"
  fi
}

stop() {
  [ -f "$dir/mariadb.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mariadb.pid")
  mariadb-admin --no-defaults --socket="$(socket_path)" -uroot shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  rm -f "$dir/mariadb.pid"
  if [ -f "$dir/socket-folder" ]; then
    rm -rf "$(cat "$dir/socket-folder")"
    rm -f "$dir/socket-folder"
  fi
}

case $action in
start)
  if [ -f "$dir/mariadb.pid" ] && kill -0 "$(cat "$dir/mariadb.pid")" 2>/dev/null; then
    echo "already running: source $dir/env.sh" >&2
    exit 0
  fi
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ] && [ ! -d "$dir/data/mysql" ]; then
    echo "$0: $dir is not empty and holds no test server" >&2
    exit 1
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # A server started again in its folder keeps its port: what env.sh (or a
  # program's Database.ini) names still reaches it.
  if [ -f "$dir/port" ]; then
    port=$(cat "$dir/port")
  else
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    echo "$port" >"$dir/port"
  fi
  # Each server has a temporary folder of its own: a server starting clears
  # the "#sql" files of its tmpdir, and with a shared /tmp it took those of
  # another server installing or running beside it.
  mkdir -p "$dir/tmp"
  if [ ! -f "$dir/socket-folder" ] && [ ${#dir} -gt 80 ]; then
    mktemp -d /tmp/cvp-mariadb-sock-XXXXXX >"$dir/socket-folder"
  fi
  sock=$(socket_path)
  if [ ! -d "$dir/data/mysql" ]; then
    if ! mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
      echo "$0: mariadb-install-db failed:" >&2
      tail -n 20 "$dir/install.log" >&2
      exit 1
    fi
    fresh=1
  else
    fresh=0
  fi
  nohup mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/data" --socket="$sock" \
      --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
      --pid-file="$dir/mariadb.pid" --log-error="$dir/mariadb.err" --tmpdir="$dir/tmp" \
      --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
      --innodb-log-file-size=512M --max-connections=1000 --local-infile=0 >/dev/null 2>&1 &
  up=0
  for _ in $(seq 1 150); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then up=1; break; fi
    sleep 0.2
  done
  if [ "$up" != 1 ]; then
    echo "$0: the server did not start; see $dir/mariadb.err" >&2
    exit 1
  fi
  if [ "$fresh" = 1 ]; then
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER 'cvp'@'127.0.0.1' IDENTIFIED BY 'cvp-test';
CREATE USER 'cvp'@'localhost' IDENTIFIED BY 'cvp-test';
GRANT ALL PRIVILEGES ON *.* TO 'cvp'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'cvp'@'localhost' WITH GRANT OPTION;
SQL
  fi
  cat >"$dir/env.sh" <<ENV
export CVP_TEST_MYSQL_HOST=127.0.0.1 CVP_TEST_MYSQL_PORT=$port
export CVP_TEST_MYSQL_USER=cvp CVP_TEST_MYSQL_PASSWORD=cvp-test CVP_TEST_MYSQL_SOCKET=$sock
ENV
  echo "MariaDB test server on 127.0.0.1:$port: source $dir/env.sh"
  ;;
stop) stop ;;
*) usage ;;
esac
