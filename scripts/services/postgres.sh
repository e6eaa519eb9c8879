# A throwaway PostgreSQL 15 server for the tests and benchmarks. Source this file, then:
#   pg_start [on|off]   starts a server (TLS on by default) in a fresh folder under /tmp on a free
#                       loopback port, creates a role and a database, and exports
#                       VARNOTH_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DB and _CA (the
#                       self-signed certificate, also the root for verify-ca/verify-full). The role
#                       may create databases: each test process works in one of its own.
#   pg_stop             stops it by pid and removes the folder
# Safe under `set -euo pipefail`. initdb and pg_ctl refuse to run as root, so as root they run as
# the postgres user (created by Debian's postgresql-common); otherwise as the current user.
# The role's password is random per start.

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}

_pg_as_owner() {
  if [ "$(id -u)" = 0 ]; then
    (cd "$PG_DIR" && runuser -u postgres -- "$@")
  else
    (cd "$PG_DIR" && "$@")
  fi
}

# A port in 54329-54428 on which nothing accepts connections on 127.0.0.1, searched from a random
# place so that servers started at the same moment rarely pick the same one.
_pg_free_port() {
  local i p first=$((RANDOM % 100))
  for i in $(seq 0 99); do
    p=$((54329 + (first + i) % 100))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}

pg_start() {
  local ssl=${1:-on} port pass
  # Short path: a Unix socket path must stay under 108 bytes.
  PG_DIR=$(mktemp -d /tmp/vpg.XXXXXX)
  chmod 755 "$PG_DIR"   # mktemp gives 0700; the postgres user must enter it
  mkdir -p "$PG_DIR/sock" "$PG_DIR/tls"
  pass=$(openssl rand -hex 16)
  # Self-signed certificate for localhost and 127.0.0.1.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
      -keyout "$PG_DIR/tls/server.key" -out "$PG_DIR/tls/server.crt" 2>/dev/null \
      || { echo "postgres: openssl failed" >&2; pg_stop; return 1; }
  chmod 600 "$PG_DIR/tls/server.key"
  chmod 644 "$PG_DIR/tls/server.crt"
  [ "$(id -u)" = 0 ] && chown -R postgres:postgres "$PG_DIR"
  if ! _pg_as_owner "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$PG_DIR/initdb.log" 2>&1; then
    cat "$PG_DIR/initdb.log" >&2; pg_stop; return 1
  fi
  cat >>"$PG_DIR/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$PG_DIR/sock'
ssl = $ssl
ssl_cert_file = '$PG_DIR/tls/server.crt'
ssl_key_file = '$PG_DIR/tls/server.key'
timezone = 'UTC'
max_connections = 50
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
  # -l keeps the server's output off the caller's pipe; -w returns once it accepts connections.
  # Another server may take the chosen port before this one binds it: then try another port.
  local try
  for try in 1 2 3 4 5; do
    port=$(_pg_free_port) || { echo "postgres: no free port" >&2; pg_stop; return 1; }
    rm -f "$PG_DIR/server.log"
    _pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -o "-p $port" -w -t 60 start >/dev/null && break
    if [ "$try" = 5 ] || ! grep -q "Address already in use" "$PG_DIR/server.log"; then
      cat "$PG_DIR/server.log" >&2; pg_stop; return 1
    fi
  done
  PG_PID=$(head -1 "$PG_DIR/data/postmaster.pid")
  if ! psql "host=$PG_DIR/sock port=$port user=postgres dbname=postgres" -X -q -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE varnoth LOGIN CREATEDB PASSWORD '$pass'" -c "CREATE DATABASE varnoth_test OWNER varnoth" \
        >/dev/null; then
    pg_stop; return 1
  fi
  export VARNOTH_TEST_PG_HOST=127.0.0.1 VARNOTH_TEST_PG_PORT=$port VARNOTH_TEST_PG_USER=varnoth
  export VARNOTH_TEST_PG_PASSWORD=$pass VARNOTH_TEST_PG_DB=varnoth_test VARNOTH_TEST_PG_CA=$PG_DIR/tls/server.crt
  echo "postgres: listening on 127.0.0.1:$port (pid $PG_PID, folder $PG_DIR)"
}

# Fast shutdown by pid; done when the postmaster removes postmaster.pid (the process itself may
# linger as a zombie until PID 1 reaps it).
pg_stop() {
  local i
  if [ -n "${PG_PID:-}" ] && kill -INT "$PG_PID" 2>/dev/null; then
    for i in $(seq 1 500); do [ -e "$PG_DIR/data/postmaster.pid" ] || break; sleep 0.02; done
    if [ -e "$PG_DIR/data/postmaster.pid" ]; then kill -QUIT "$PG_PID" 2>/dev/null || true; sleep 1; fi
  fi
  if [ -n "${PG_DIR:-}" ] && [ -d "$PG_DIR" ]; then rm -rf "$PG_DIR"; fi
  unset PG_PID PG_DIR VARNOTH_TEST_PG_HOST VARNOTH_TEST_PG_PORT VARNOTH_TEST_PG_USER
  unset VARNOTH_TEST_PG_PASSWORD VARNOTH_TEST_PG_DB VARNOTH_TEST_PG_CA
  return 0
}
