#!/usr/bin/env bash
# Builds the release tree and runs every benchmark against the servers it needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --test
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench"
source "$root/scripts/postgres-cluster.sh"
trap stop_postgres_clusters EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_postgres_cluster
for b in "$root"/build-bench/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] && QT_QPA_PLATFORM=offscreen "$b"
done
