#!/usr/bin/env bash
# The Debian packages kelvast and kelvast-record as a maintainer and a user get
# them:
# - scripts/package builds them twice, the second time in another directory:
#   the .deb files are identical, byte for byte (SOURCE_DATE_EPOCH);
# - lintian reports nothing (no error, warning or information tag);
# - the copyright file names, for each program, exactly the libraries beyond
#   the C and C++ runtimes that `readelf -d` shows it needs;
# - kelvast needs none of FFmpeg's libraries;
# - no installed path belongs to another Debian package (apt-file, where its
#   index exists);
# - installed with apt-get and used from outside the source tree: appform under
#   tmux to its closing screen, `kelvast-record intro` to a PNG, intro and
#   appform started from their desktop entries' Exec lines under Xvfb in
#   windows of the classes the entries name; the telnet socket is not enabled,
#   and after `systemctl enable` a purge leaves no link behind;
# - tests/package/chroot.sh: both install and purge cleanly in a fresh Debian
#   12, where installing kelvast alone pulls in no video library.
# The packages (and any package their installation brought in) are purged at
# the end, so the machine is left as it was.
#   tests/package/check.sh [OUT_DIR]
# OUT_DIR, when given, receives lintian's report, the control fields, the file
# lists, the chroot's sizes and screenshots of the desktop entries' windows.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/lib/proc.sh"
. "$src/tests/e2e/lib/xvfb.sh"
require_tools dpkg-deb lintian apt-get tmux readelf cmp
out=${1:-}
[ -z "$out" ] || { mkdir -p "$out"; out=$(cd "$out" && pwd); }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "check: $*"; exit 1; }

for pkg in kelvast kelvast-record; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$pkg is installed already; remove it first, this check purges it"
  fi
done

work=$(mktemp -d)
sock="package-$$"
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
installed=0
cleanup() {
  local rc=$?
  tmx kill-server 2>/dev/null || true
  stop_xvfb
  if [ "$installed" -eq 1 ]; then
    # Purge the packages and whatever their installation added.
    local added
    added=$(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/packages.before" - | tr '\n' ' ')
    echo "check: purging $added"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq $added >/dev/null
    for pkg in kelvast kelvast-record; do
      if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
        echo "check: $pkg is still installed"
        rc=1
      fi
    done
    [ ! -e /usr/bin/appform ] || { echo "check: /usr/bin/appform is left behind"; rc=1; }
    if [ -e "$socket_link" ] || [ -L "$socket_link" ]; then
      echo "check: the purge left $socket_link"
      rc=1
    fi
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
socket_link=/etc/systemd/system/sockets.target.wants/appform-telnet.socket

# Two builds, the second elsewhere, give the same bytes.
mapfile -t debs < <("$src/scripts/package")
mapfile -t again < <("$src/scripts/package" "$work/again")
[ "${#debs[@]}" -eq 2 ] && [ "${#again[@]}" -eq 2 ] || fail "scripts/package did not give two packages: ${debs[*]}"
for i in 0 1; do
  cmp -s "${debs[$i]}" "${again[$i]}" || fail "two builds of ${debs[$i]##*/} differ"
done
rm -rf "$work/again"
echo "check: built ${debs[*]##*/}, the same bytes twice"
kelvast_deb=$(printf '%s\n' "${debs[@]}" | grep '/kelvast_')
record_deb=$(printf '%s\n' "${debs[@]}" | grep '/kelvast-record_')
for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package Version Installed-Size Depends; done

lint_rc=0
lint=$(lintian --fail-on error,warning,info --display-info "${debs[@]}" 2>&1) || lint_rc=$?
lint=$(grep -v 'running with root privileges' <<<"$lint" || true)
[ "$lint_rc" -eq 0 ] && [ -z "$lint" ] || { echo "$lint"; fail "lintian reports tags"; }
echo "lintian: no tags"
if [ -n "$out" ]; then
  echo "(no tags)" >"$out/lintian.txt"
  for deb in "${debs[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -I "$deb" >"$out/$name.control.txt"
    dpkg-deb -c "$deb" >"$out/$name.files.txt"
  done
fi

# kelvast alone brings in no video library.
video='libav|libsw|libpostproc'
if dpkg-deb -f "$kelvast_deb" Depends Recommends | grep -E "$video"; then fail "kelvast depends on video libraries"; fi

# The copyright file: each program's paragraph ("NAME links: ...") names the
# file of every library it needs, and no other.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
copyright="$work/root/usr/share/doc/kelvast/copyright"
cmp -s "$copyright" "$work/root/usr/share/doc/kelvast-record/copyright" || fail "the two packages' copyright files differ"
runtimes='^(libc|libm|libstdc\+\+|libgcc_s|libpthread|libdl|librt|ld-linux[-a-z0-9_]*)\.so'
for exe in "$work"/root/usr/bin/*; do
  name=${exe##*/}
  needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -Ev "$runtimes" | sort -u || true)
  listed=$(awk -v p="$name" '$1 == p && ($2 == "links:" || $2 == "links") { on = 1 } on && $0 == " ." { on = 0 } on' "$copyright" |
    grep -o '\[[^]]*\]' | tr -d '[]' | sort -u || true)
  grep -q "^ $name links" "$copyright" || fail "the copyright file has no paragraph on what $name links"
  [ "$needed" = "$listed" ] || fail "$name needs $(echo $needed), the copyright file lists $(echo $listed)"
done
echo "check: the copyright file lists each program's libraries"

# No path of ours is another package's (/lib and /usr/lib are one directory).
paths="$work/paths"
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ { print substr($6, 2) }' >"$paths"
sed -n 's|^/\(lib\|bin\|sbin\)/|/usr/&|p' "$paths" | sed 's|^/usr//|/usr/|' >>"$paths"
if apt-file search -F /usr/bin/dpkg-deb 2>/dev/null | grep -q '^dpkg:'; then
  clashes=$(apt-file search -F -f "$paths" 2>/dev/null | grep -Ev '^kelvast(-record)?: ' || true)
  [ -z "$clashes" ] || { echo "$clashes"; fail "installed paths that other Debian packages hold"; }
  echo "check: none of the $(wc -l <"$paths") installed paths is another package's (apt-file)"
else
  echo "check: apt-file has no index here (apt-get install apt-file && apt-file update):" \
    "installed paths not checked against the archive"
fi

# A fresh Debian 12.
rc=0
"$src/tests/package/chroot.sh" "$kelvast_deb" "$record_deb" ${out:+"$out/chroot.txt"} || rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || fail "the fresh Debian 12 check failed"

# Here, as a user gets them.
dpkg-query -W -f='${Package}\n' | sort >"$work/packages.before"
installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$kelvast_deb" "$record_deb" >/dev/null
for exe in appform intro kelvast-record kelvast-crunch; do
  [ "$(command -v "$exe")" = "/usr/bin/$exe" ] || fail "$exe is not /usr/bin/$exe"
done
# Each manual page, as `man SECTION NAME` finds it.
for page in appform.1 intro.1kelvast kelvast-record.1 kelvast-crunch.1 kelvast-app.5 kelvast-boards.5 \
  kelvast-screen.5 kelvast-scroll.5 kelvast-tune.5; do
  section=${page#*.}
  [ "$(man -w "$section" "${page%%.*}")" = "/usr/share/man/man${section:0:1}/$page.gz" ] || fail "man does not find $page"
done
[ ! -e "$socket_link" ] || fail "installing enabled the telnet socket"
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
  tmx capture-pane -p -t main
  fail "appform never showed \"$1\""
}
wait_pane "Quit Application Program" 15
tmx send-keys -t main Up
sleep 0.3
tmx send-keys -t main Enter
wait_pane "EXIT=0" 15
wait_pane "Kelvast Application Centers" 1
echo "check: appform quit to its closing screen"

# kelvast-record, writing into the scratch directory, from the shipped examples.
examples=/usr/share/doc/kelvast/examples
kelvast-record intro --time 14 --scroll-script "$examples/scroll.txt" --tune "$examples/song.tune" \
  --shot 12:intro.png >/dev/null
[ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]), d[:8]==b"\x89PNG\r\n\x1a\n")' intro.png)" = "320 200 True" ] ||
  fail "kelvast-record wrote no 320x200 PNG"
echo "check: kelvast-record intro with the shipped script and tune wrote intro.png"

# intro and appform from their desktop entries, under a private X server: a
# window of the class the entry names (appform's with its title screen).
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v xwd >/dev/null; then
  start_xvfb 1024x768x24 "$work/xvfb.log" || fail "Xvfb did not start"
  for app in intro appform; do
    entry=/usr/share/applications/org.kelvast.$app.desktop
    grep -qx 'Terminal=false' "$entry" || fail "$entry asks for a terminal"
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    # As a menu starts it: no terminal on standard input or output.
    SDL_AUDIODRIVER=dummy setsid $exec_line </dev/null >"$work/$app.out" 2>&1 &
    pid=$!
    sleep 3
    classes=$(xwininfo -root -children | sed -n 's/.*: ("\([^"]*\)" "\([^"]*\)").*/\2/p')
    xwd -root -silent >"$work/$app.xwd"
    [ -z "$out" ] || convert "xwd:$work/$app.xwd" "$out/$app-desktop.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -qx -- "$wm_class" <<<"$classes" || fail "$app: window classes \"$classes\", the entry names \"$wm_class\""
    echo "check: $exec_line opened a window of class $wm_class"
  done
fi

# The telnet socket: enabled by the administrator, the link goes with a purge
# (checked when cleaning up).
if command -v systemctl >/dev/null; then
  $sudo systemctl enable appform-telnet.socket >/dev/null 2>&1 || true
  [ -L "$socket_link" ] || fail "systemctl enable made no $socket_link"
fi
echo "check: all good"
