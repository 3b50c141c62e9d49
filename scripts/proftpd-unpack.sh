#!/usr/bin/env bash
# Unpacks ProFTPD with its PostgreSQL and crypto modules from Debian's packages into a folder, for
# the tests: installed as packages they would remove vsftpd, which the tests use too. The libraries
# they need come as packages (scripts/install-deps.sh --test).
#   scripts/proftpd-unpack.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
folder=$1
[ -x "$folder/usr/sbin/proftpd" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq proftpd-core proftpd-mod-pgsql proftpd-mod-crypto >/dev/null)
mkdir -p "$folder"
for package in "$work"/*.deb; do dpkg-deb -x "$package" "$folder"; done
