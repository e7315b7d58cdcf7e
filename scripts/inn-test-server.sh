#!/usr/bin/env bash
# A private INN news server on loopback for the tests: its own configuration
# (a copy of the package's, given to every INN program through INNCONF), its
# own history, spool, overview, run, log and tmp folders, a free high port.
# The system's INN (Debian's inn2) is never started or changed.
#
# scripts/test.sh sources this file and calls inn_test_server_start; a
# developer can run it by hand as root:
#
#   bash scripts/inn-test-server.sh start /tmp/cvp-inn   # then: source /tmp/cvp-inn/env.sh
#   bash scripts/inn-test-server.sh stop /tmp/cvp-inn
#
# Exported for the tests (tests/support/InnServer.h):
#   CVP_TEST_INN_HOST, CVP_TEST_INN_PORT  where readers connect (MODE READER, POST)
#   CVP_TEST_INN_CONF                     the private inn.conf (INNCONF of ctlinnd)
#   CVP_TEST_INN_CTLINND                  ctlinnd, for newgroup, rmgroup and cancel
#   CVP_TEST_INN_GROUPS                   the groups made here, comma separated
#   CVP_TEST_INN_PEER                     the source address of the feeding peer
#   CVP_TEST_INN_NOPOST_PORT              a reader port where posting is refused
#   CVP_TEST_INN_TLS_PORT, CVP_TEST_INN_CA  a reader port speaking TLS from the
#                                         first byte, its certificate signed by a
#                                         test authority made at start (PEM file)
#   CVP_TEST_INN_AUTH_PORT, CVP_TEST_INN_USER, CVP_TEST_INN_PASSWORD
#                                         a reader port that wants AUTHINFO

INN_BIN=${INN_BIN:-/usr/lib/news/bin}
# Groups every run has; tests make their own groups besides (InnServer::NewGroup).
INN_TEST_GROUPS=${INN_TEST_GROUPS:-cvp.test.text cvp.test.binaries cvp.test.misc}
# Above the largest test article (a yEnc part of a few hundred KB).
INN_TEST_MAXARTSIZE=${INN_TEST_MAXARTSIZE:-16000000}
# The Debian python: it starts in a tenth of the time of a user install's shim.
INN_PYTHON=${INN_PYTHON:-/usr/bin/python3}
# The address the tests feed articles from (IHAVE, TAKETHIS).
INN_TEST_PEER=${INN_TEST_PEER:-127.0.0.2}
INN_TEST_DIR=""
INN_TEST_PID=""

# inn_test_server_readers_conf FILE ACCESS EXTRA: readers from loopback with
# the access letters given (and EXTRA lines in their access block).
inn_test_server_readers_conf() {
  cat >"$1" <<CONF
auth "loopback" {
    hosts: "localhost, 127.0.0.1, stdin"
    default: "<loopback>"
}
access "loopback" {
    users: "<loopback>"
    newsgroups: "*"
    access: $2$3
}
CONF
}

# The server's folder, made anew; prints nothing. Needs root (innd runs as news).
inn_test_server_write_config() {
  local dir=$1 port=$2
  # Only a folder of an earlier test server (or a new one) is made anew.
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ] && [ ! -f "$dir/etc/inn.conf" ]; then
    echo "inn-test-server.sh: $dir is not empty and holds no test server" >&2
    return 1
  fi
  inn_test_server_stop "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"/{etc,db,run,log,tmp,http} "$dir"/spool/{articles,overview,incoming,outgoing,archive}
  cp -a /etc/news/. "$dir/etc/" || return 1
  # No Perl or Python filters: the tests post what they mean to post, and a
  # filter per article only costs time.
  rm -rf "$dir/etc/filter"
  mkdir -p "$dir/etc/filter"

  # The package's inn.conf (from inn2-inews) with the private folders and
  # settings in place of its own (INN refuses a key given twice).
  local private=$dir/etc/inn.conf.private
  cat >"$private" <<CONF
# --- private test server (scripts/inn-test-server.sh) ---
domain:                      cvp-test.invalid
pathhost:                    cvp-test-inn
bindaddress:                 127.0.0.1
port:                        $port
artcutoff:                   0
maxartsize:                  $INN_TEST_MAXARTSIZE
localmaxartsize:             $INN_TEST_MAXARTSIZE
maxconnections:              500
doinnwatch:                  false
nnrpdloadlimit:              0
# The overview is what the tests check; a stat of every listed article
# would make XOVER ten times slower here.
nnrpdcheckart:               false
enableoverview:              true
ovmethod:                    tradindexed
hismethod:                   hisv6
pgpverify:                   false
status:                      0
timer:                       0
readertrack:                 false
nnrpdoverstats:              false
addinjectionpostinghost:     false
pathetc:                     $dir/etc
pathfilter:                  $dir/etc/filter
pathdb:                      $dir/db
pathrun:                     $dir/run
pathlog:                     $dir/log
pathtmp:                     $dir/tmp
pathhttp:                    $dir/http
pathspool:                   $dir/spool
patharticles:                $dir/spool/articles
pathoverview:                $dir/spool/overview
pathincoming:                $dir/spool/incoming
pathoutgoing:                $dir/spool/outgoing
patharchive:                 $dir/spool/archive
CONF
  # "organization" is left out altogether: INN adds it (the package's, or
  # an empty header for "") to every post that has none of its own.
  awk 'BEGIN { set["organization:"] = 1 }
       NR == FNR { if (match($0, /^[a-z0-9]+:/)) set[substr($0, 1, RLENGTH)] = 1; next }
       match($0, /^[ \t]*[a-z0-9]+:/) { k = $0; sub(/^[ \t]*/, "", k); sub(/:.*/, ":", k); if (k in set) next }
       { print }' "$private" /etc/news/inn.conf >"$dir/etc/inn.conf"
  cat "$private" >>"$dir/etc/inn.conf"
  rm -f "$private"

  # Readers from loopback read and post everywhere, up to the size above.
  inn_test_server_readers_conf "$dir/etc/readers.conf" RPA "
    localmaxartsize: $INN_TEST_MAXARTSIZE
    addcanlockuser: none"
  # Every article is stored (tradspool: one file per article and group).
  cat >"$dir/etc/storage.conf" <<'CONF'
method tradspool {
    newsgroups: *
    class: 0
}
CONF
  # No feeds: the local site only.
  cat >"$dir/etc/newsfeeds" <<'CONF'
ME:*::
CONF
  # One peer, on a loopback address of its own so that readers from
  # 127.0.0.1 still go straight to nnrpd: the tests stream many articles
  # quickly through it (inn_client.py bulk).
  cat >"$dir/etc/incoming.conf" <<CONF
peer bulk {
    hostname:        "$INN_TEST_PEER"
    streaming:       true
    max-connections: 16
}
CONF
  # One line each for the groups every server has; the tests add theirs.
  printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n' \
    >"$dir/db/active"
  : >"$dir/db/active.times"
  : >"$dir/db/newsgroups"
  : >"$dir/db/history"
  chown -R news:news "$dir" || return 1
  if ! setpriv --reuid=news --regid=news --init-groups test -r "$dir/etc/inn.conf"; then
    echo "inn-test-server.sh: the news user cannot reach $dir" >&2
    return 1
  fi
  (cd "$dir/db" && INNCONF="$dir/etc/inn.conf" setpriv --reuid=news --regid=news --init-groups \
      "$INN_BIN/makedbz" -i -o -s 1000000) || return 1
}

# Waits (up to about 10 s) for the greeting of the server on port while
# the process pid lives.
inn_test_server_wait_greeting() {
  local port=$1 pid=$2
  "$INN_PYTHON" - "$port" "$pid" <<'PY'
import os, socket, sys, time
port, pid = int(sys.argv[1]), int(sys.argv[2])
deadline = time.monotonic() + 10
while True:
    try:
        os.kill(pid, 0)
    except OSError:
        sys.exit("INN test server (innd) has ended")
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            line = s.makefile("rb").readline()
            if line.startswith((b"200", b"201")):
                s.sendall(b"QUIT\r\n")
                sys.exit(0)
            reply = line
    except OSError as e:
        reply = str(e)
    if time.monotonic() > deadline:
        sys.exit("INN test server gives no 200 greeting: %s" % reply)
    time.sleep(0.05)
PY
}

# inn_test_server_start DIR: builds the server in DIR (made anew), starts
# innd, makes the test groups and exports the CVP_TEST_INN_* variables.
inn_test_server_start() {
  local dir=$1 port
  if [ "$(id -u)" -ne 0 ]; then
    echo "inn-test-server.sh: run as root (innd drops to the news user)" >&2
    return 1
  fi
  [ -x "$INN_BIN/innd" ] || { echo "inn-test-server.sh: inn2 is not installed (scripts/deps.sh)" >&2; return 1; }
  port=$("$INN_PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  inn_test_server_write_config "$dir" "$port" || return 1
  INN_TEST_DIR=$dir
  # -f: in the foreground of a background job, so that its end is seen;
  # -c0: no date cut-off however old a test article claims to be.
  INNCONF="$dir/etc/inn.conf" "$INN_BIN/innd" -f -c0 >"$dir/log/innd.start" 2>&1 </dev/null &
  INN_TEST_PID=$!
  if ! inn_test_server_wait_greeting "$port" "$INN_TEST_PID"; then
    tail -n 20 "$dir/log/innd.start" "$dir/log/errlog" "$dir/log/news.err" 2>/dev/null >&2
    inn_test_server_stop "$dir"
    return 1
  fi
  local g
  for g in $INN_TEST_GROUPS; do
    INNCONF="$dir/etc/inn.conf" "$INN_BIN/ctlinnd" -s newgroup "$g" y cvp-test >/dev/null || return 1
  done
  export CVP_TEST_INN_HOST=127.0.0.1 CVP_TEST_INN_PORT=$port
  export CVP_TEST_INN_CONF=$dir/etc/inn.conf CVP_TEST_INN_CTLINND=$INN_BIN/ctlinnd
  export CVP_TEST_INN_GROUPS=${INN_TEST_GROUPS// /,} CVP_TEST_INN_PEER=$INN_TEST_PEER
  cat >"$dir/env.sh" <<ENV
export CVP_TEST_INN_HOST=127.0.0.1 CVP_TEST_INN_PORT=$port
export CVP_TEST_INN_CONF=$dir/etc/inn.conf CVP_TEST_INN_CTLINND=$INN_BIN/ctlinnd
export CVP_TEST_INN_GROUPS=${INN_TEST_GROUPS// /,} CVP_TEST_INN_PEER=$INN_TEST_PEER
ENV
  inn_test_server_start_nopost "$dir" || return 1
  inn_test_server_start_tls "$dir" || return 1
  inn_test_server_start_auth "$dir" || return 1
  echo "INN test server on 127.0.0.1:$port ($dir)"
}

# inn_test_server_start_nopost DIR: a second, standalone nnrpd on the same
# spool whose readers may read but not post (the tests' refused POST);
# exports CVP_TEST_INN_NOPOST_PORT and adds it to DIR/env.sh.
inn_test_server_start_nopost() {
  local dir=$1 port
  port=$("$INN_PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  inn_test_server_readers_conf "$dir/etc/readers-nopost.conf" R ""
  chown news:news "$dir/etc/readers-nopost.conf"
  INNCONF="$dir/etc/inn.conf" setpriv --reuid=news --regid=news --init-groups \
    "$INN_BIN/nnrpd" -D -f -b 127.0.0.1 -p "$port" -c "$dir/etc/readers-nopost.conf" \
    >"$dir/log/nnrpd-nopost.start" 2>&1 </dev/null &
  echo $! >"$dir/run/nnrpd-nopost.pid"
  if ! inn_test_server_wait_greeting "$port" "$(cat "$dir/run/nnrpd-nopost.pid")"; then
    cat "$dir/log/nnrpd-nopost.start" >&2
    return 1
  fi
  export CVP_TEST_INN_NOPOST_PORT=$port
  echo "export CVP_TEST_INN_NOPOST_PORT=$port" >>"$dir/env.sh"
}

# inn_test_server_free_port: a free loopback port.
inn_test_server_free_port() {
  "$INN_PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# inn_test_server_run_nnrpd DIR NAME PORT INNCONF READERS [nnrpd options]:
# a standalone nnrpd as the news user on the server's spool; its pid in
# DIR/run/nnrpd-NAME.pid; waits for its greeting (plain ports only).
inn_test_server_run_nnrpd() {
  local dir=$1 name=$2 port=$3 conf=$4 readers=$5
  shift 5
  INNCONF="$conf" setpriv --reuid=news --regid=news --init-groups \
    "$INN_BIN/nnrpd" -D -f -b 127.0.0.1 -p "$port" -c "$readers" "$@" \
    >"$dir/log/nnrpd-$name.start" 2>&1 </dev/null &
  echo $! >"$dir/run/nnrpd-$name.pid"
}

# inn_test_server_start_tls DIR: a test certificate authority and a server
# certificate for 127.0.0.1 and localhost, and for 192.0.2.2, the far end of
# the tests' far line (tests/support/FarLine.h) (made with openssl), and an nnrpd
# that speaks TLS from the first byte (-S). Exports CVP_TEST_INN_TLS_PORT and
# CVP_TEST_INN_CA and adds them to DIR/env.sh.
inn_test_server_start_tls() {
  local dir=$1 port tls=$1/etc/tls
  port=$(inn_test_server_free_port)
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvane test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1 || return 1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1 || return 1
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,IP:192.0.2.2\nextendedKeyUsage=serverAuth\n' >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" >/dev/null 2>&1 || return 1
  rm -f "$tls/ca.key" "$tls/server.csr"
  # The TLS settings in an inn.conf of its own: the other readers' ports
  # offer no STARTTLS.
  { cat "$dir/etc/inn.conf"
    printf 'tlscafile:                   %s\ntlscertfile:                 %s\ntlskeyfile:                  %s\n' \
      "$tls/ca.pem" "$tls/server.pem" "$tls/server.key"; } >"$dir/etc/inn-tls.conf"
  chown -R news:news "$tls" "$dir/etc/inn-tls.conf"
  chmod 600 "$tls/server.key"
  chmod 644 "$tls/ca.pem"
  inn_test_server_run_nnrpd "$dir" tls "$port" "$dir/etc/inn-tls.conf" "$dir/etc/readers.conf" -S
  # The greeting comes inside TLS.
  local i
  for i in $(seq 1 100); do
    if echo QUIT | timeout 5 openssl s_client -quiet -verify_return_error -CAfile "$tls/ca.pem" \
         -connect "127.0.0.1:$port" 2>/dev/null | grep -q '^20[01]'; then
      break
    fi
    if ! kill -0 "$(cat "$dir/run/nnrpd-tls.pid")" 2>/dev/null || [ "$i" = 100 ]; then
      echo "inn-test-server.sh: the TLS reader port does not answer" >&2
      cat "$dir/log/nnrpd-tls.start" >&2
      return 1
    fi
    sleep 0.1
  done
  export CVP_TEST_INN_TLS_PORT=$port CVP_TEST_INN_CA=$tls/ca.pem
  echo "export CVP_TEST_INN_TLS_PORT=$port CVP_TEST_INN_CA=$tls/ca.pem" >>"$dir/env.sh"
}

# inn_test_server_start_auth DIR: an nnrpd whose readers must log in
# (AUTHINFO USER/PASS, checked by ckpasswd against a test password file).
# Exports CVP_TEST_INN_AUTH_PORT, _USER and _PASSWORD and adds them to DIR/env.sh.
inn_test_server_start_auth() {
  local dir=$1 port user=cvpreader password
  port=$(inn_test_server_free_port)
  password=$("$INN_PYTHON" -c 'import secrets; print(secrets.token_hex(8))')
  printf '%s:%s\n' "$user" "$(openssl passwd -1 "$password")" >"$dir/etc/readers.passwd"
  cat >"$dir/etc/readers-auth.conf" <<CONF
auth "users" {
    hosts: "localhost, 127.0.0.1, stdin"
    auth: "ckpasswd -f $dir/etc/readers.passwd"
}
access "users" {
    users: "$user"
    newsgroups: "*"
    access: RPA
}
CONF
  chown news:news "$dir/etc/readers.passwd" "$dir/etc/readers-auth.conf"
  chmod 600 "$dir/etc/readers.passwd"
  inn_test_server_run_nnrpd "$dir" auth "$port" "$dir/etc/inn.conf" "$dir/etc/readers-auth.conf"
  if ! inn_test_server_wait_greeting "$port" "$(cat "$dir/run/nnrpd-auth.pid")"; then
    cat "$dir/log/nnrpd-auth.start" >&2
    return 1
  fi
  export CVP_TEST_INN_AUTH_PORT=$port CVP_TEST_INN_USER=$user CVP_TEST_INN_PASSWORD=$password
  echo "export CVP_TEST_INN_AUTH_PORT=$port CVP_TEST_INN_USER=$user CVP_TEST_INN_PASSWORD=$password" >>"$dir/env.sh"
}

# inn_test_server_stop [DIR]: shuts innd down (ctlinnd shutdown, then the
# signal if it does not go) and waits for it.
inn_test_server_stop() {
  local dir=${1:-$INN_TEST_DIR} pid=""
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  if [ "$dir" = "$INN_TEST_DIR" ]; then
    pid=$INN_TEST_PID
  elif [ -f "$dir/run/innd.pid" ]; then
    pid=$(cat "$dir/run/innd.pid" 2>/dev/null)
  fi
  # A pid file left by a server that is gone may name another program now.
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "innd" ]; then pid=""; fi
  INNCONF="$dir/etc/inn.conf" "$INN_BIN/ctlinnd" -s -t 10 shutdown "tests done" >/dev/null 2>&1 || true
  if [ -n "$pid" ]; then
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "innd" ] && kill -9 "$pid" 2>/dev/null
  fi
  local f
  for f in "$dir"/run/nnrpd-*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f" 2>/dev/null)
    if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "nnrpd" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -f "$f"
  done
  if [ "$dir" = "$INN_TEST_DIR" ]; then INN_TEST_DIR="" INN_TEST_PID=""; fi
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    start) inn_test_server_start "${2:-/tmp/cvp-inn}"
           echo "source ${2:-/tmp/cvp-inn}/env.sh" ;;
    stop)  inn_test_server_stop "${2:-/tmp/cvp-inn}" ;;
    *)     echo "usage: $0 start|stop [DIR]" >&2; exit 2 ;;
  esac
fi
