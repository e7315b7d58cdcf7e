#!/usr/bin/env bash
# The header import into a MariaDB server left at its defaults (the 128 MiB
# buffer pool, the default redo log, a flush at every commit): a private
# mariadbd of its own (a data folder under /dev/shm, a free loopback port),
# started for the run and stopped after it; the shared test server is never
# touched. Runs header_import_bench's MariaDB cases against it: the import
# (BM_HeaderImport/1) beside the plain prepared insert of the same rows
# (BM_PlainInsert/1, the yardstick), and prints the load average.
#
#   bench/nntp/maria_default_pool.sh [BUILD_DIR] [benchmark options...]
#
# CVP_BENCH_LINES shortens the run (the plain insert's one-row round trips
# take minutes at a million lines).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
shift || true
bench=$build/bench/nntp/header_import_bench
[ -x "$bench" ] || { echo "not built: $bench" >&2; exit 1; }

work=$(mktemp -d /dev/shm/cvp-maria-bench.XXXXXX)
pid=""
stop() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    mariadb-admin --no-defaults --socket="$work/sock" -uroot shutdown >/dev/null 2>&1 || kill "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$work/data" \
  --auth-root-authentication-method=normal --skip-test-db >"$work/install.log" 2>&1
# Only where it lives and who may reach it: every other setting is the server's default.
mariadbd --no-defaults --user="$(id -un)" --datadir="$work/data" --socket="$work/sock" \
  --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --local-infile=0 \
  --pid-file="$work/pid" --log-error="$work/err" &
pid=$!
for _ in $(seq 1 150); do
  mariadb-admin --no-defaults --socket="$work/sock" -uroot ping >/dev/null 2>&1 && break
  sleep 0.2
done
mariadb --no-defaults --socket="$work/sock" -uroot <<SQL
CREATE USER 'cvp'@'127.0.0.1' IDENTIFIED BY 'cvp-bench';
GRANT ALL PRIVILEGES ON *.* TO 'cvp'@'127.0.0.1';
SQL
mariadb --no-defaults --socket="$work/sock" -uroot -N -e \
  "select concat('buffer pool ', @@innodb_buffer_pool_size DIV 1048576, ' MiB, redo log ',
          @@innodb_log_file_size DIV 1048576, ' MiB, flush at commit ', @@innodb_flush_log_at_trx_commit)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
CVP_TEST_MYSQL_HOST=127.0.0.1 CVP_TEST_MYSQL_PORT=$port CVP_TEST_MYSQL_USER=cvp \
  CVP_TEST_MYSQL_PASSWORD=cvp-bench CVP_TEST_MYSQL_SOCKET=$work/sock \
  "$bench" --benchmark_filter='BM_(HeaderImport|PlainInsert)/1/' "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
