#!/usr/bin/env bash
# Sets up and starts the client on the embedded default: a SQLite catalogue and a local FTP store
# (pyftpdlib on 127.0.0.1:2121) in the user's data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLORY_BUILD_TESTS=OFF -DQUILLORY_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" --target quillory

data="${XDG_DATA_HOME:-$HOME/.local/share}/quillory"
config="${XDG_CONFIG_HOME:-$HOME/.config}/quillory/quillory.conf"
mkdir -p "$data/store" "$(dirname "$config")"
store="$root/dist/linux/quillory-store"
# The store's account gets a password of its own, made here: the built-in one is known to every
# local user, and the store never serves it.
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
if [ ! -f "$config" ] && [ -z "${QUILLORY_CONFIG:-}" ]; then
  # It holds the deployment's passwords: readable by its owner only. Passive mode: the local
  # store (pyftpdlib) stalls in active mode when two sessions of one client overlap.
  (umask 077 && printf '[ftp]\nhost=127.0.0.1\nport=2121\nmode=passive\npassword=%s\n' "$password" > "$config")
elif [ -z "${QUILLORY_CONFIG:-}" ] && /usr/bin/python3 -c "import runpy, sys
store = runpy.run_path(sys.argv[1], run_name='store')
sys.exit(store['ftp_account'](sys.argv[2])[1] != store['BUILT_IN_PASSWORD'])" "$store" "$config"; then
  # A configuration an earlier run made, without a password: it gets one (a second [ftp]
  # section adds to the first).
  chmod 600 "$config"
  printf '\n[ftp]\npassword=%s\n' "$password" >> "$config"
fi

ftp_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/2121) 2>/dev/null; then
  # The same store the package's quillory-store.service runs.
  /usr/bin/python3 "$store" --folder "$data/store" >"$data/ftp.log" 2>&1 &
  ftp_pid=$!
  trap '[ -n "$ftp_pid" ] && kill "$ftp_pid" 2>/dev/null' EXIT
fi

"$root/build/src/quillory" "$@"
