# A throwaway PostgreSQL cluster on a free loopback port, with the catalogue account sa/250913.
# Sourced: start_postgres_cluster exports QUILLORY_TEST_PG="127.0.0.1,PORT".

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

as_cluster_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_postgres_cluster() {
  pg_dir=$(mktemp -d /tmp/quillory-pg.XXXXXX)
  chmod 755 "$pg_dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pg_dir"
  pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_cluster_owner bash -c "echo 250913 > '$pg_dir/pw' && '$pg_bin/initdb' -D '$pg_dir/data' -U sa \
      --auth=scram-sha-256 --pwfile='$pg_dir/pw' -E UTF8 --locale=C.UTF-8 >'$pg_dir/initdb.log' 2>&1"
  as_cluster_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  export QUILLORY_TEST_PG="127.0.0.1,$pg_port"
  echo "PostgreSQL test cluster on $QUILLORY_TEST_PG"
}

stop_postgres_cluster() {
  [ -n "${pg_dir:-}" ] || return 0
  as_cluster_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
}
