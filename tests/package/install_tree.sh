#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR with a prefix of its own puts every
# file in place: the four executables (runnable from there), the manual pages,
# desktop entries that desktop-file-validate accepts, metainfo that
# appstreamcli accepts, the icons at their sizes, and the licences.
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/kelvast-test
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
root=$dest$prefix
fail() { echo "install_tree: $*"; exit 1; }

expected=(
  bin/appform bin/intro bin/kelvast-record bin/kelvast-crunch
  share/man/man1/appform.1.gz share/man/man1/intro.1kelvast.gz share/man/man1/kelvast-record.1.gz share/man/man1/kelvast-crunch.1.gz
  share/man/man5/kelvast-app.5.gz share/man/man5/kelvast-boards.5.gz share/man/man5/kelvast-screen.5.gz
  share/man/man5/kelvast-scroll.5.gz share/man/man5/kelvast-tune.5.gz
  share/doc/kelvast/README.gz share/doc/kelvast/examples/scroll.txt share/doc/kelvast/examples/song.tune
  etc/kelvast/boards.conf
  share/applications/org.kelvast.intro.desktop share/applications/org.kelvast.appform.desktop
  share/metainfo/org.kelvast.intro.metainfo.xml share/metainfo/org.kelvast.appform.metainfo.xml
  share/doc/kelvast/copyright share/doc/kelvast/changelog.gz share/doc/kelvast/licenses/MIT.txt
  share/doc/kelvast/examples/art/menu.scr share/doc/kelvast/examples/art/boards.conf
  lib/systemd/system/appform-telnet.socket lib/systemd/system/appform-telnet@.service
)
for size in 48 128 256; do
  for app in intro appform; do expected+=("share/icons/hicolor/${size}x${size}/apps/org.kelvast.$app.png"); done
done
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "missing $prefix/$f"; done
for exe in appform intro kelvast-record kelvast-crunch; do [ -x "$root/bin/$exe" ] || fail "$exe is not executable"; done
# Nothing lands outside the prefix.
outside=$(cd "$dest" && find . -type f ! -path ".$prefix/*")
[ -z "$outside" ] || fail "files outside the prefix: $outside"

# The installed kelvast-record runs from anywhere and writes where it is told,
# here with the shipped scroll script and tune.
examples=$root/share/doc/kelvast/examples
(cd "$dest" && "$root/bin/kelvast-record" intro --time 3 --scroll-script "$examples/scroll.txt" \
  --tune "$examples/song.tune" --png "$dest/shot.png" >/dev/null) || fail "installed kelvast-record failed"
[ -s "$dest/shot.png" ] || fail "installed kelvast-record wrote no picture"

# Every installed executable answers --help and --version with exit code 0,
# the version being the project's.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for exe in appform intro kelvast-record kelvast-crunch; do
  "$root/bin/$exe" --help >"$dest/help" || fail "$exe --help failed"
  grep -q "^usage: $exe" "$dest/help" || fail "$exe --help gives no usage"
  "$root/bin/$exe" --version >"$dest/version" || fail "$exe --version failed"
  grep -qF "$version" "$dest/version" || fail "$exe --version does not say $version: $(cat "$dest/version")"
done

if command -v desktop-file-validate >/dev/null; then
  for f in "$root"/share/applications/*.desktop; do desktop-file-validate "$f" || fail "$f is not valid"; done
fi
grep -qx 'StartupWMClass=org.kelvast.intro' "$root/share/applications/org.kelvast.intro.desktop" ||
  fail "intro's entry does not name its window class"
# appform from the menu: a window of its own (a terminal's 80x24 is too small).
grep -qx 'Exec=appform --window' "$root/share/applications/org.kelvast.appform.desktop" ||
  fail "appform's entry does not open its window"
grep -qx 'StartupWMClass=org.kelvast.appform' "$root/share/applications/org.kelvast.appform.desktop" ||
  fail "appform's entry does not name its window class"
if command -v appstreamcli >/dev/null; then
  for f in "$root"/share/metainfo/*.xml; do appstreamcli validate --no-net --pedantic "$f" >/dev/null || fail "$f is not valid"; done
fi
if command -v identify >/dev/null; then
  for size in 48 128 256; do
    for f in "$root"/share/icons/hicolor/${size}x${size}/apps/*.png; do
      [ "$(identify -format '%wx%h' "$f")" = "${size}x${size}" ] || fail "$f is not ${size}x${size}"
    done
  done
fi
echo "install_tree: ${#expected[@]} files in place"
