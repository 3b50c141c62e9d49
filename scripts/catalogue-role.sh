#!/usr/bin/env bash
# Gives a PostgreSQL catalogue its client role with the least rights (scripts/catalogue-role.sql).
#   scripts/catalogue-role.sh ROLE [psql options naming the database and its owner...]
# The role's password comes from CATALOGUE_ROLE_PASSWORD, else it is asked for; it is never put on
# a command line, where other users of the machine could read it.
# Example: scripts/catalogue-role.sh quillory_client -h db.example -U owner -d database
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 ROLE [psql options]" >&2; exit 2; }
role=$1
shift
password=${CATALOGUE_ROLE_PASSWORD:-}
if [ -z "$password" ]; then
  read -rsp "Password for the role $role: " password
  echo >&2
fi
[ -n "$password" ] || { echo "$0: the role needs a password" >&2; exit 2; }
# A value as one quoted argument of a psql meta-command: backslashes and quotes doubled.
psql_quoted() { printf "'%s'" "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e "s/'/''/g")"; }
# psql takes the variables from the script on its standard input, not from its arguments.
{
  printf '\\set role %s\n' "$(psql_quoted "$role")"
  printf '\\set password %s\n' "$(psql_quoted "$password")"
  cat "$(dirname "$0")/catalogue-role.sql"
} | psql -v ON_ERROR_STOP=1 "$@" -f -
