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
download() { (cd "$work" && apt-get download -qq proftpd-core proftpd-mod-pgsql proftpd-mod-crypto >/dev/null 2>&1); }
# A machine whose package lists were never fetched knows no package to download yet.
if ! download; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  download
fi
mkdir -p "$folder"
for package in "$work"/*.deb; do dpkg-deb -x "$package" "$folder"; done
