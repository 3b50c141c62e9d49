# Throwaway PostgreSQL clusters on free loopback ports for the tests. Sourced.
#   start_postgres_cluster: the catalogue server, owner sa/250913, TLS on with a certificate of a
#     test authority, and the client role quillory_client; exports QUILLORY_TEST_PG ("host,port"),
#     QUILLORY_TEST_PG_CLIENT ("role:password"), QUILLORY_TEST_PG_CA and QUILLORY_TEST_PG_WRONG_CA.
#   start_failover_pair: a primary and a streaming standby made from it (pg_basebackup -R);
#     exports QUILLORY_TEST_PG_FAILOVER ("primaryPort,standbyPort,primaryDir,standbyDir").

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pg_dirs=()

as_cluster_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Sets new_dir; not echoed, as a command substitution runs in a subshell, where the record in
# pg_dirs that stop_postgres_clusters needs would be lost.
new_cluster_dir() {
  new_dir=$(mktemp -d /tmp/quillory-pg.XXXXXX)
  chmod 755 "$new_dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$new_dir"; fi
  pg_dirs+=("$new_dir")
}

# A certificate authority, a server certificate for 127.0.0.1 signed by it, and a second
# authority that signed nothing of ours.
make_test_certificates() {
  local dir=$1
  (
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quillory-test-ca -keyout ca.key -out ca.pem 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=another-ca -keyout wrong.key -out wrong-ca.pem 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.pem 2>/dev/null
    chmod 600 server.key
  )
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"/server.key "$dir"/server.pem
  return 0
}

init_cluster() {
  local dir=$1
  as_cluster_owner bash -c "echo 250913 > '$dir/pw' && '$pg_bin/initdb' -D '$dir/data' -U sa \
      --auth=scram-sha-256 --pwfile='$dir/pw' -E UTF8 --locale=C.UTF-8 >'$dir/initdb.log' 2>&1"
}

start_postgres_cluster() {
  new_cluster_dir
  pg_dir=$new_dir
  pg_port=$(free_port)
  make_test_certificates "$pg_dir"
  init_cluster "$pg_dir"
  as_cluster_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on \
        -c ssl_cert_file=$pg_dir/server.pem -c ssl_key_file=$pg_dir/server.key" start >/dev/null
  PGPASSWORD=250913 "$pg_bin/psql" -q -h 127.0.0.1 -p "$pg_port" -U sa -d postgres \
    -c "CREATE ROLE quillory_client LOGIN PASSWORD 'client-250913'" >/dev/null
  export QUILLORY_TEST_PG="127.0.0.1,$pg_port"
  export QUILLORY_TEST_PG_CLIENT="quillory_client:client-250913"
  export QUILLORY_TEST_PG_CA="$pg_dir/ca.pem"
  export QUILLORY_TEST_PG_WRONG_CA="$pg_dir/wrong-ca.pem"
  echo "PostgreSQL test cluster on $QUILLORY_TEST_PG"
}

start_failover_pair() {
  local primary standby primary_port standby_port
  new_cluster_dir
  primary=$new_dir
  new_cluster_dir
  standby=$new_dir
  primary_port=$(free_port)
  standby_port=$(free_port)
  init_cluster "$primary"
  printf 'host replication sa 127.0.0.1/32 scram-sha-256\n' | as_cluster_owner tee -a "$primary/data/pg_hba.conf" >/dev/null
  as_cluster_owner "$pg_bin/pg_ctl" -D "$primary/data" -l "$primary/server.log" -w \
    -o "-p $primary_port -k $primary -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  as_cluster_owner bash -c "PGPASSWORD=250913 '$pg_bin/pg_basebackup' -h 127.0.0.1 -p $primary_port -U sa \
      -D '$standby/data' -R -X stream >'$standby/basebackup.log' 2>&1"
  as_cluster_owner "$pg_bin/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w \
    -o "-p $standby_port -k $standby -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  export QUILLORY_TEST_PG_FAILOVER="$primary_port,$standby_port,$primary/data,$standby/data"
  echo "PostgreSQL failover pair on ports $primary_port (primary) and $standby_port (standby)"
}

stop_postgres_clusters() {
  local dir
  for dir in "${pg_dirs[@]}"; do
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_cluster_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
  done
  pg_dirs=()
}
