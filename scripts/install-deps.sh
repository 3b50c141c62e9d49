#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the client need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6sql6-sqlite libqt6sql6-psql librsvg2-bin
  libcurl4-openssl-dev libsodium-dev libpq-dev libacl1-dev
  fonts-noto-cjk qt6-translations-l10n xdg-utils
  python3 python3-pyftpdlib
)
# Making and checking the Debian package.
packaging=(dpkg-dev file desktop-file-utils appstream man-db bash-completion)
case "${1:-}" in
  # The libraries of ProFTPD, which the tests unpack beside vsftpd (scripts/proftpd-unpack.sh).
  --test) packages+=(postgresql vsftpd haproxy curl xvfb xdotool openssl python3-openssl python3-argon2
    libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 "${packaging[@]}") ;;
  --package) packages+=("${packaging[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
