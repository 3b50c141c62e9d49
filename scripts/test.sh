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
start_postgres_cluster
trap stop_postgres_cluster EXIT
export QUILLORY_TEST_REQUIRE_PG=1

ctest --test-dir "$build" --output-on-failure -j2 "$@"
