#!/usr/bin/env bash
# The two packages in a fresh Debian 12 (debootstrap's minbase, from Debian's
# mirror, in a scratch directory):
# - `apt-get install ./kelvast_*.deb` brings in none of FFmpeg's libraries;
#   kelvast's installed size and what its installation adds in all are shown;
# - the telnet socket is installed but not enabled;
# - kelvast-record installs beside it and records a picture of the intro;
# - with the socket enabled (the link systemctl enable makes), purging both
#   packages leaves no link, no state and no file of theirs.
#   chroot.sh KELVAST_DEB KELVAST_RECORD_DEB [REPORT_FILE]
# Needs root (or sudo) and debootstrap; exit code 77 (skipped, with the reason)
# where either is missing or the mirror cannot be reached.
# KELVAST_DEBIAN_MIRROR picks the mirror (default http://deb.debian.org/debian);
# KELVAST_CHROOT_CACHE names a tarball of the base system to reuse (made by the
# first run that names it), to save the download when run again.
set -euo pipefail
kelvast_deb=$(realpath "$1")
record_deb=$(realpath "$2")
report=${3:-}
mirror=${KELVAST_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${KELVAST_CHROOT_CACHE:-}
skip() { echo "chroot: $*: the fresh Debian 12 check is skipped"; exit 77; }
fail() { echo "chroot: $*"; exit 1; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "needs root or sudo without a password"
  sudo="sudo"
fi
command -v debootstrap >/dev/null || [ -x /usr/sbin/debootstrap ] || skip "debootstrap is not installed"

work=$(mktemp -d)
root=$work/root
mkdir "$root"
cleanup() { $sudo rm -rf --one-file-system "$work"; }
trap cleanup EXIT
in_root() { $sudo chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
# apt and dpkg's output goes to a log, shown when a step fails.
quiet_apt() {
  in_root apt-get -y -qq "$@" >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get $* failed"; }
}

start=$SECONDS
if [ -n "$cache" ] && [ -s "$cache" ]; then
  $sudo tar -xzf "$cache" -C "$root"
else
  log=$(mktemp)
  if ! $sudo debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1; then
    tail -n 3 "$log"
    rm -f "$log"
    skip "debootstrap could not make a Debian 12 base system from $mirror"
  fi
  rm -f "$log"
  [ -z "$cache" ] || $sudo tar -czf "$cache" -C "$root" .
fi
$sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root apt-get -qq update >/dev/null 2>&1 || skip "apt-get update in the chroot could not reach $mirror"
echo "chroot: Debian $(cat "$root/etc/debian_version") base ready after $((SECONDS - start)) s"

$sudo cp "$kelvast_deb" "$record_deb" "$root/tmp/"
packages() { in_root dpkg-query -W -f='${Package} ${Installed-Size}\n' | sort; }
packages >"$work/before"
quiet_apt install "/tmp/${kelvast_deb##*/}"
in_root dpkg-query -W -f='${Status}' kelvast | grep -q 'install ok installed' || fail "kelvast did not install"
packages >"$work/after"
added=$(comm -13 "$work/before" "$work/after")
video=$(grep -E '^(libav|libsw|libpostproc|ffmpeg)' <<<"$added" || true)
[ -z "$video" ] || fail "installing kelvast brought in video libraries: $(echo $video)"
size=$(in_root dpkg-query -W -f='${Installed-Size}' kelvast)
count=$(grep -c . <<<"$added")
total=$(awk '{ s += $2 } END { print s }' <<<"$added")
summary="kelvast alone: ${size} KiB installed; with what it pulls in: ${count} packages, $((total / 1024)) MiB"
echo "chroot: $summary"
[ -z "$report" ] || echo "$summary" >"$report"

link=/etc/systemd/system/sockets.target.wants/appform-telnet.socket
[ ! -e "$root$link" ] && [ ! -L "$root$link" ] || fail "installing kelvast enabled the telnet socket"

quiet_apt install "/tmp/${record_deb##*/}"
in_root dpkg-query -W -f='${Status}' kelvast-record | grep -q 'install ok installed' || fail "kelvast-record did not install"
in_root sh -c 'cd /tmp && kelvast-record intro --time 3 --shot 2:intro.png' >/dev/null 2>&1 ||
  fail "kelvast-record did not run in the chroot"
[ -s "$root/tmp/intro.png" ] || fail "kelvast-record wrote no picture"
echo "chroot: kelvast-record installed beside it and recorded a picture"

# The link `systemctl enable appform-telnet.socket` makes, then a purge.
$sudo mkdir -p "$root${link%/*}"
$sudo ln -s /lib/systemd/system/appform-telnet.socket "$root$link"
quiet_apt purge kelvast kelvast-record
for pkg in kelvast kelvast-record; do
  ! in_root dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q installed || fail "$pkg is still installed after the purge"
done
[ ! -L "$root$link" ] || fail "the purge left $link"
left=$($sudo find "$root/usr" "$root/etc" "$root/lib/systemd" "$root/var/lib/systemd" \
  \( -name '*kelvast*' -o -name 'appform*' -o -name 'intro' -o -name '*.kelvast*' \) 2>/dev/null || true)
[ -z "$left" ] || fail "the purge left: $left"
echo "chroot: both purged, nothing left behind ($((SECONDS - start)) s in all)"
