#!/usr/bin/env bash
# Installs a build into a scratch root and checks it as a desktop would see it, then packages it
# and checks the package.
#   check-installed.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$root/tree" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/tree/usr"
desktop="$usr/share/applications/io.quillory.Client.desktop"
metainfo="$usr/share/metainfo/io.quillory.Client.metainfo.xml"
man="$usr/share/man/man1/quillory.1.gz"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate: $(appstreamcli validate --no-net "$metainfo")"

# The entry starts the installed program, with the installed icon, and names the window's class.
grep -qx 'Exec=quillory' "$desktop" && [ -x "$usr/bin/quillory" ] || fail "Exec does not name the installed program"
grep -qx 'Icon=io.quillory.Client' "$desktop" || fail "Icon is not io.quillory.Client"
grep -qx 'StartupWMClass=quillory' "$desktop" || fail "StartupWMClass is not the window's class"
grep -q '<launchable type="desktop-id">io.quillory.Client.desktop</launchable>' "$metainfo" || fail "no launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
for shot in $(grep -o 'screenshots/[a-z-]*\.png' "$metainfo"); do
  [ -f "$(dirname "$0")/../../docs/$shot" ] || fail "the screenshot $shot is not the README's"
done

# The icon: scalable, and PNGs of their stated sizes (width and height from the PNG header).
[ -f "$usr/share/icons/hicolor/scalable/apps/io.quillory.Client.svg" ] || fail "no scalable icon"
for size in 48 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/io.quillory.Client.png"
  if [ ! -f "$png" ]; then fail "no ${size}x${size} icon"; continue; fi
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  [ $(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) -eq "$size" ] && [ $(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3)) -eq "$size" ] \
    || fail "the ${size}x${size} icon has another size"
done

# The manual page renders without a warning.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null) || fail "man could not render the page"
[ -z "$warnings" ] || fail "man warns: $warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$man" 2>/dev/null | grep -q -- '--init-catalogue' || fail "the page lacks the options"

# The command line: its page renders, it answers without a display, and bash completes its words.
cli_man="$usr/share/man/man1/quillory-cli.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$cli_man" 2>&1 >/dev/null) || fail "man could not render quillory-cli's page"
[ -z "$warnings" ] || fail "man warns on quillory-cli's page: $warnings"
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quillory-cli" --version) || fail "quillory-cli --version failed"
[ "$printed" = "quillory-cli $version" ] || fail "quillory-cli --version printed '$printed'"
completion="$usr/share/bash-completion/completions/quillory-cli"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  words=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1";
    COMP_WORDS=(quillory-cli sh); COMP_CWORD=1; COMP_LINE="quillory-cli sh"; COMP_POINT=${#COMP_LINE};
    _quillory_cli; echo "${COMPREPLY[*]}"' completion "$completion")
  [ "$words" = "share" ] || fail "bash completes 'quillory-cli sh' as '$words'"
else
  bash -n "$completion" || fail "the completion does not parse"
fi

# The installed program answers without a display.
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quillory" --version) || fail "--version failed"
[ "$printed" = "quillory $version" ] || fail "--version printed '$printed'"
env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quillory" --help | grep -q -- '--init-catalogue' || fail "--help lacks --init-catalogue"
if env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/quillory" --help | grep -q -- 'exit-when-started'; then
  fail "--help lists an option for tests"
fi

# The local store: a user unit that systemd accepts, starting the installed helper, which serves
# the FTP account of the client's configuration (its password read from there, not from a
# command line).
unit="$usr/lib/systemd/user/quillory-store.service"
store="$usr/libexec/quillory/quillory-store"
[ -f "$unit" ] || fail "no quillory-store.service"
[ -x "$store" ] || fail "no quillory-store helper"
grep -qx 'ExecStart=/usr/libexec/quillory/quillory-store' "$unit" || fail "the unit does not start the installed helper"
if command -v systemd-analyze >/dev/null; then
  # Checked where it stands in the scratch tree, with the tree's manual page.
  mkdir -m 700 "$root/runtime"
  sed "s|^ExecStart=/usr|ExecStart=$usr|" "$unit" > "$root/quillory-store.service"
  verified=$(MANPATH="$usr/share/man" XDG_RUNTIME_DIR="$root/runtime" systemd-analyze --user verify \
    "$root/quillory-store.service" 2>&1) || fail "systemd-analyze verify: $verified"
fi
if /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null && command -v curl >/dev/null; then
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$root/home/.config/quillory"
  printf '[ftp]\nuser=alice\npassword=not-the-default\n' > "$root/home/.config/quillory/quillory.conf"
  HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/data" \
    "$store" --port "$port" >"$root/store.log" 2>&1 &
  store_pid=$!
  served=""
  for _ in $(seq 50); do
    if curl -s --user alice:not-the-default "ftp://127.0.0.1:$port/" >/dev/null; then served=yes; break; fi
    sleep 0.1
  done
  kill "$store_pid" 2>/dev/null; wait "$store_pid" 2>/dev/null || true
  [ -n "$served" ] || fail "the store did not serve the configured account: $(cat "$root/store.log")"
  [ -d "$root/home/data/quillory/store" ] || fail "the store did not make its folder"
  grep -q 'not-the-default' "$root/store.log" && fail "the store logged the password"
fi

# The package: its name, its dependencies (the libraries from the binary and the rest), its files.
(cd "$root" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/package" >/dev/null) || fail "cpack"
arch=$(dpkg --print-architecture)
deb="$root/package/quillory_${version}_${arch}.deb"
if [ -f "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in fonts-noto-cjk qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql libqt6widgets6 libqt6svg6 libcurl4 libsodium23 libc6; do
    grep -q "\b$needed\b" <<<"$depends" || fail "the package does not depend on $needed ($depends)"
  done
  grep -q "python3-pyftpdlib" <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the package does not recommend python3-pyftpdlib"
  contents=$(dpkg-deb -c "$deb")
  for file in ./usr/bin/quillory ./usr/share/applications/io.quillory.Client.desktop \
      ./usr/share/metainfo/io.quillory.Client.metainfo.xml ./usr/share/man/man1/quillory.1.gz \
      ./usr/share/icons/hicolor/scalable/apps/io.quillory.Client.svg \
      ./usr/share/icons/hicolor/48x48/apps/io.quillory.Client.png \
      ./usr/share/icons/hicolor/128x128/apps/io.quillory.Client.png \
      ./usr/share/icons/hicolor/256x256/apps/io.quillory.Client.png \
      ./usr/share/doc/quillory/deployment.md ./usr/lib/systemd/user/quillory-store.service \
      ./usr/libexec/quillory/quillory-store ./usr/bin/quillory-cli ./usr/share/man/man1/quillory-cli.1.gz \
      ./usr/share/bash-completion/completions/quillory-cli; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
  done
else
  fail "no package $(basename "$deb"): $(ls "$root/package" 2>/dev/null)"
fi

[ "$failures" -eq 0 ] && echo "installed tree and package: all checks passed"
exit $((failures > 0))
