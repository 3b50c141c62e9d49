#!/usr/bin/env bash
# Sets up and runs every test: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, starts a throwaway PostgreSQL cluster on loopback and runs ctest.
# The FTP and HTTP servers are started by the tests themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"

"$root/scripts/install-deps.sh" --test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_SANITIZE=ON -DQUILLORY_WERROR=ON >/dev/null
cmake --build "$build"

source "$root/scripts/postgres-cluster.sh"
# Whatever happens, every server started here stops and its folder goes: an interrupt exits, and
# the exit stops them.
trap stop_postgres_clusters EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_postgres_cluster
start_failover_pair
export QUILLORY_TEST_REQUIRE_PG=1
# Xvfb and xdotool came with the packages above: the user-path test runs, never skips.
export QUILLORY_TEST_REQUIRE_DESKTOP=1

# vsftpd serves a local account: created only where asked for (CI), as it adds a user to the machine.
if [ "${QUILLORY_TEST_VSFTPD:-}" = "1" ] && [ "$(id -u)" -eq 0 ]; then
  id quillory >/dev/null 2>&1 || useradd --create-home --shell /bin/bash quillory
  echo 'quillory:250913' | chpasswd
  export QUILLORY_TEST_REQUIRE_VSFTPD=1
fi

# ProFTPD serves a per-user store as its accounts' own Unix users: it runs where the tests are root.
if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/proftpd-unpack.sh" "$build/proftpd"
  export QUILLORY_TEST_PROFTPD="$build/proftpd"
  export QUILLORY_TEST_REQUIRE_PROFTPD=1
fi

ctest --test-dir "$build" --output-on-failure -j2 "$@"
