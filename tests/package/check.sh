#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package, checked by
# lintian (no error), installed with apt-get, then used from outside the
# source tree: appform under tmux to its closing screen, `kelvast-record intro` to a
# PNG, intro started from its desktop entry's Exec line under Xvfb with the
# window class the entry names. Then the package (and any package its
# installation brought in) is purged, so the machine is left as it was.
#   tests/package/check.sh [OUT_DIR]
# OUT_DIR, when given, receives lintian's report, the control fields, the file
# list and a screenshot of the intro.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/lib/proc.sh"
. "$src/tests/e2e/lib/xvfb.sh"
require_tools dpkg-deb lintian apt-get tmux
out=${1:-}
[ -z "$out" ] || mkdir -p "$out"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if dpkg-query -W -f='${Status}' kelvast 2>/dev/null | grep -q 'install ok installed'; then
  echo "check: kelvast is installed already; remove it first, this check purges it"
  exit 1
fi

deb=$("$src/scripts/package")
echo "check: built $deb"
dpkg-deb -f "$deb" Package Version Depends Section Maintainer
lint=$(lintian --fail-on error --display-info "$deb" 2>&1) || { echo "$lint"; echo "check: lintian reports errors"; exit 1; }
echo "lintian: ${lint:-no tags}"
if [ -n "$out" ]; then
  printf '%s\n' "${lint:-(no tags)}" >"$out/lintian.txt"
  dpkg-deb -I "$deb" >"$out/control.txt"
  dpkg-deb -c "$deb" >"$out/files.txt"
fi

work=$(mktemp -d)
sock="package-$$"
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
before="$work/packages.before"
dpkg-query -W -f='${Package}\n' | sort >"$before"
installed=0
cleanup() {
  local rc=$?
  tmx kill-server 2>/dev/null || true
  stop_xvfb
  if [ "$installed" -eq 1 ]; then
    # Purge the package and whatever its installation added.
    local added
    added=$(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$before" - | tr '\n' ' ')
    echo "check: purging $added"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq $added >/dev/null
    if dpkg-query -W -f='${Status}' kelvast 2>/dev/null | grep -q 'installed'; then
      echo "check: kelvast is still installed"
      rc=1
    fi
    [ ! -e /usr/bin/appform ] || { echo "check: /usr/bin/appform is left behind"; rc=1; }
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" >/dev/null
for exe in appform intro kelvast-record kelvast-crunch; do
  [ "$(command -v "$exe")" = "/usr/bin/$exe" ] || { echo "check: $exe is not /usr/bin/$exe"; exit 1; }
done
# Each manual page, as `man SECTION NAME` finds it.
for page in appform.1 intro.1kelvast kelvast-record.1 kelvast-crunch.1; do
  [ "$(man -w "${page#*.}" "${page%%.*}")" = "/usr/share/man/man1/$page.gz" ] || { echo "check: man does not find $page"; exit 1; }
done
cd "$work"

# appform in a terminal, from the menu to the closing screen (item 5).
tmx new-session -d -x 100 -y 30 -s main "bash --norc --noprofile"
tmx send-keys -t main "cd '$work' && PS1='$ ' && clear && appform; echo EXIT=\$?" Enter
wait_pane() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    tmx capture-pane -p -t main | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "check: appform never showed \"$1\""
  tmx capture-pane -p -t main
  exit 1
}
wait_pane "Quit Application Program" 15
tmx send-keys -t main Up
sleep 0.3
tmx send-keys -t main Enter
wait_pane "EXIT=0" 15
wait_pane "Kelvast Application Centers" 1
echo "check: appform quit to its closing screen"

# kelvast-record, writing into the scratch directory.
kelvast-record intro --time 14 --shot 12:intro.png >/dev/null
[ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]), d[:8]==b"\x89PNG\r\n\x1a\n")' intro.png)" = "320 200 True" ] ||
  { echo "check: kelvast-record wrote no 320x200 PNG"; exit 1; }
echo "check: kelvast-record intro wrote intro.png"

# intro from its desktop entry, under a private X server.
if command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xwd >/dev/null; then
  entry=/usr/share/applications/org.kelvast.intro.desktop
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
  start_xvfb 1024x768x24 "$work/xvfb.log" || { echo "check: Xvfb did not start"; exit 1; }
  SDL_AUDIODRIVER=dummy $exec_line >"$work/intro.out" 2>&1 &
  ipid=$!
  sleep 6
  classes=$(xwininfo -root -children | sed -n 's/.*: ("\([^"]*\)" "\([^"]*\)").*/\2/p')
  xwd -root -silent >"$work/intro.xwd"
  [ -z "$out" ] || convert "xwd:$work/intro.xwd" "$out/intro-desktop.png"
  kill "$ipid"
  wait "$ipid" 2>/dev/null || true
  grep -qx -- "$wm_class" <<<"$classes" || { echo "check: window classes \"$classes\", the entry names \"$wm_class\""; exit 1; }
  echo "check: $exec_line opened a window of class $wm_class"
fi
echo "check: all good"
