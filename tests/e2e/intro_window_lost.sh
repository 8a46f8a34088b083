#!/usr/bin/env bash
# The intro's window taken away by another X client: its connection killed
# (xdotool windowkill, as a window manager's kill does) or the window
# destroyed. The intro ends at once with exit code 1 and one line of its own,
# never Xlib's message, and never hangs.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/wm_close.sh"
. "$(dirname "$0")/lib/proc.sh"
bin=${1:?usage: intro_window_lost.sh BIN_DIR}
require_tools Xvfb xdotool
[ -x "$bin/intro" ] || { echo "no $bin/intro"; exit 1; }

tmp=$(mktemp -d)
ipid=""
cleanup() {
  [ -n "$ipid" ] && kill -9 "$ipid" 2>/dev/null
  stop_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb 1024x768x24 "$tmp/xvfb.log" || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export SDL_AUDIODRIVER=dummy
build_destroy_window "$tmp/destroy" || true

# lose HOW AFTER LINE: starts the intro, takes its window away AFTER seconds
# after it shows (1: the opening effect on the text screen; 4: the picture
# with the scroller), and expects LINE alone on stderr and exit code 1.
lose() {
  local how=$1 after=$2 line=$3 wid
  "$bin/intro" >"$tmp/out" 2>"$tmp/err" &
  ipid=$!
  wid=$(timeout 10 xdotool search --sync --name Kelvast 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "$how: no window"; exit 1; }
  sleep "$after"
  case $how in
    kill) xdotool windowkill "$wid" ;;
    destroy) "$tmp/destroy" "$wid" ;;
  esac
  wait_exit "$ipid" 5 || { echo "$how after $after s: the intro did not end"; exit 1; }
  ipid=""
  echo "$how after $after s: exit code $rc; stderr: $(cat "$tmp/err")"
  [ "$rc" -eq 1 ] || { echo "$how: exit code $rc, not 1"; exit 1; }
  [ "$(cat "$tmp/err")" = "intro: $line" ] || { echo "$how: not our one line on stderr"; exit 1; }
  [ ! -s "$tmp/out" ] || { echo "$how: printed $(cat "$tmp/out")"; exit 1; }
}

for after in 1 4; do
  lose kill "$after" "the connection to the display was lost (the window was killed)"
  if [ -x "$tmp/destroy" ]; then
    lose destroy "$after" "the window was destroyed by another program"
  fi
done
[ -x "$tmp/destroy" ] || echo "no C compiler with X11 headers: window destruction not checked"
echo "ok"
