# A throw-away PostgreSQL cluster for the tests, on a local port, removed afterwards.
# Sets KALVO_TEST_PG, KALVO_TEST_PG_USER and KALVO_TEST_PG_PASSWORD for the test programs.
# KALVO_TEST_PG_PORT chooses the port; otherwise the first free one from 55432 on is taken.
PG_PORT="${KALVO_TEST_PG_PORT:-}"
PG_USER="kalvo_test"
PG_PASSWORD="${KALVO_TEST_PG_PASSWORD_VALUE:-kalvo-test-$$}"

# True when something on this machine accepts connections on 127.0.0.1:$1.
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_test_postgres() {
  if [ -n "${KALVO_TEST_PG:-}" ]; then
    echo "Using the PostgreSQL server named by KALVO_TEST_PG: $KALVO_TEST_PG"
    return 0
  fi
  local bindir
  bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  [ -x "$bindir/initdb" ] || return 1
  PG_DIR="$(mktemp -d /tmp/kalvo-pg.XXXXXX)"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$PG_DIR"
    as=(runuser -u postgres --)
  fi
  printf '%s\n' "$PG_PASSWORD" > "$PG_DIR/pw"
  chmod 644 "$PG_DIR/pw"
  "${as[@]}" "$bindir/initdb" -D "$PG_DIR/data" -U "$PG_USER" --pwfile="$PG_DIR/pw" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 || {
    cat "$PG_DIR/initdb.log"; return 1; }
  rm -f "$PG_DIR/pw"
  # A port given is used as it is; otherwise free ports are tried in turn (another server may
  # take one between the look and the start).
  local candidates=("$PG_PORT") started=""
  if [ -z "$PG_PORT" ]; then
    candidates=()
    local p
    for p in $(seq 55432 55531); do
      port_in_use "$p" || candidates+=("$p")
      [ "${#candidates[@]}" -ge 5 ] && break
    done
  fi
  for PG_PORT in "${candidates[@]}"; do
    if "${as[@]}" "$bindir/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w \
      -o "-p $PG_PORT -k $PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
      started=1
      break
    fi
  done
  [ -n "$started" ] || { cat "$PG_DIR/server.log"; return 1; }
  PG_AS=("${as[@]}")
  PG_BIN="$bindir"
  export KALVO_TEST_PG="postgresql://127.0.0.1:$PG_PORT"
  export KALVO_TEST_PG_USER="$PG_USER"
  export KALVO_TEST_PG_PASSWORD="$PG_PASSWORD"
  echo "PostgreSQL test server started at $KALVO_TEST_PG"
}

stop_test_postgres() {
  [ -n "${PG_DIR:-}" ] || return 0
  "${PG_AS[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
}
