#!/usr/bin/env bash
# The test script's PostgreSQL clusters stop and their folders go, when the script ends normally,
# fails, or is interrupted.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -n 1)/initdb" ] || { echo "SKIP: no PostgreSQL here"; exit 0; }

failed=0
for ending in success failure interrupt; do
  record=$(mktemp)
  bash -c '
    source "$1/scripts/postgres-cluster.sh"
    trap stop_postgres_clusters EXIT
    trap "exit 130" INT
    start_postgres_cluster >/dev/null
    dirname "$QUILLORY_TEST_PG_CA" > "$2"
    case "$3" in
      failure) false ;;
      interrupt) kill -INT $$; sleep 5 ;;
    esac
  ' check "$root" "$record" "$ending"
  while read -r dir; do
    if [ -e "$dir" ] || pgrep -f -- "-D $dir/data" >/dev/null; then
      echo "FAIL: $ending left $dir behind"
      failed=1
    fi
  done < "$record"
  [ -s "$record" ] || { echo "FAIL: $ending recorded no cluster"; failed=1; }
  rm -f "$record"
done
[ $failed -eq 0 ] && echo "PASS: every cluster stopped and removed"
exit $failed
