#!/usr/bin/env bash
# appform in a window keeps its last screen once it has ended, as a terminal
# does: after item 5 the closing screen stays (the title says so) through
# Shift and a while, until a key, a click or the close button, then exit
# code 0; a SIGTERM meanwhile ends it with 143. The same without --window,
# started with no terminal but a display.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/wm_close.sh"
. "$(dirname "$0")/lib/proc.sh"
. "$(dirname "$0")/lib/screenshot.sh"
bin=${1:?usage: appform_window_hold.sh BIN_DIR}
appform=$(built "$bin" appform) || exit 77
require_tools Xvfb xdotool xwd convert python3
window_test 1024x768x24
fail() { echo "FAIL: ${step:-}: $*"; exit 1; }

# Starts appform (with the given arguments) in $tmp, with no terminal, waits
# for the menu and chooses item 5 (8 moves up).
start() {
  (cd "$tmp" && exec "$appform" "$@" </dev/null >"$tmp/out" 2>"$tmp/err") &
  pid=$!
  wid=$(find_window --class org.kelvast.appform) || fail "no window: $(cat "$tmp/err")"
  for _ in $(seq 30); do
    shot menu && screen_is menu "$tmp/menu.ppm" && break
    sleep 0.5
  done
  screen_is menu "$tmp/menu.ppm" || fail "no menu after the title"
  xdotool key --window "$wid" 8
  sleep 0.3
  xdotool key --window "$wid" Return
}

# Waits up to 15 s for the program to end and the window to say it is held.
held() {
  local name=""
  for _ in $(seq 150); do
    name=$(xdotool getwindowname "$wid" 2>/dev/null)
    [ "$name" = "appform - press a key to close" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "appform ended without holding the screen: $(cat "$tmp/err")"
    sleep 0.1
  done
  fail "the title never said to press a key (it is \"$name\")"
}

still_running() { kill -0 "$pid" 2>/dev/null || fail "appform ended $*"; }

# screen_is menu|closing SHOT: the menu by its magenta side; the closing
# screen by its grey table of boards and none of the title's red or the
# menu's magenta.
screen_is() {
  python3 - "$@" <<'PY'
import sys

from ppm import read_ppm

want, (W, H, px) = sys.argv[1], read_ppm(sys.argv[2])
grey = warm = total = 0
for y in range(0, H, 3):
    for x in range(0, W, 3):
        i = 3 * (y * W + x)
        r, g, b = px[i:i + 3]
        total += 1
        grey += r == g == b and 150 <= r <= 190
        warm += r > 150 and g < 110
if want == "menu" and warm < total // 20:
    sys.exit(f"not the menu: {warm} magenta of {total}")
if want == "closing" and (grey < total // 20 or warm):
    sys.exit(f"not the closing screen: {grey} grey and {warm} red or magenta of {total}")
PY
}

# 1. --window: the closing screen stays through a second and Shift; Enter ends it.
step="--window, a key"
start --window
held
sleep 1
still_running "on its own after the closing screen"
shot held || fail "screenshot"
screen_is closing "$tmp/held.ppm" || fail "after item 5"
xdotool key --window "$wid" shift
sleep 0.5
still_running "on Shift alone"
shot after_shift && screen_is closing "$tmp/after_shift.ppm" || fail "after Shift"
if [ -n "${KELVAST_SHOTS:-}" ]; then cp "$tmp/held.png" "$KELVAST_SHOTS/appform-window-held.png"; fi
xdotool keydown --window "$wid" Return
wait_exit "$pid" 5 || fail "a key did not end it"
pid=""
xdotool keyup Return  # to the server as a whole: the window is gone
[ "$rc" = 0 ] || fail "exit code $rc after a key, want 0"

# 2. No terminal, a display: a window that holds too; a click ends it.
step="no terminal, a click"
start
held
xdotool mousemove --window "$wid" 100 100 mousedown 1
wait_exit "$pid" 5 || fail "a click did not end it"
pid=""
xdotool mouseup 1
[ "$rc" = 0 ] || fail "exit code $rc after a click, want 0"

# 3. The close button ends it with the program's code.
step="the close button"
if build_wm_close "$tmp/close"; then
  start --window
  held
  "$tmp/close" "$wid"
  wait_exit "$pid" 5 || fail "the close button did not end it"
  pid=""
  [ "$rc" = 0 ] || fail "exit code $rc after closing, want 0"
else
  echo "no C compiler or X11 headers: the close button is not tried"
fi

# 4. A terminating signal while it holds: at once, 128 + the signal.
step=SIGTERM
start --window
held
kill -TERM "$pid"
wait_exit "$pid" 5 || fail "SIGTERM did not end it"
pid=""
[ "$rc" = 143 ] || fail "exit code $rc after SIGTERM, want 143"
echo "PASS"
