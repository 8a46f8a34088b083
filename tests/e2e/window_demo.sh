#!/usr/bin/env bash
# The platform demo in a window under a private X server: the text screen
# shows at 4:3, keys are echoed, a resized window keeps the picture centred,
# Esc ends it with 0, Ctrl+C in the window and SIGINT with 255 (Ctrl+Break),
# closing the window and SIGTERM end it promptly; with no display it says so
# in one line. Under a window manager, Alt+Enter fills the screen (the
# picture letterboxed at 4:3) and gives the window back.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/wm_close.sh"
. "$(dirname "$0")/lib/proc.sh"
. "$(dirname "$0")/lib/screenshot.sh"
bin=${1:?usage: window_demo.sh BIN_DIR}
require_tools Xvfb xdotool xwd convert python3
[ -x "$bin/pcdemo" ] || { echo "no $bin/pcdemo"; exit 1; }

tmp=$(mktemp -d)
dpid=""
wmpid=""
cleanup() {
  [ -n "$dpid" ] && kill "$dpid" 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null && wait "$wmpid" 2>/dev/null
  stop_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# No display: one line, non-zero.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/pcdemo" --window >"$tmp/out" 2>"$tmp/err" </dev/null
rc=$?
[ "$rc" -ne 0 ] || fail "no display: exit code 0"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || { cat "$tmp/err"; fail "no display: not one line"; }
grep -q "no display" "$tmp/err" || { cat "$tmp/err"; fail "no display: message"; }

start_xvfb 1280x1024x24 "$tmp/xvfb.log" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export SDL_AUDIODRIVER=dummy

start() {
  "$bin/pcdemo" --window >"$tmp/out" 2>"$tmp/err" &
  dpid=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name "Kelvast platform demo" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window: $(cat "$tmp/err")"
  sleep 0.7
}

# Waits up to 5 s for the demo to end; sets rc.
ended() {
  wait_exit "$dpid" 5 || return 1
  dpid=""
}

# Checks a screenshot: the picture stands in the given rectangle (the rest is
# black), has many colours (the colour table) and, given a second shot,
# differs from it only in the key lines near the bottom.
check() {
  python3 - "$@" <<'PY'
import sys

from ppm import read_ppm as ppm

path, x0, y0, w, h = sys.argv[1], *map(int, sys.argv[2:6])
W, H, px = ppm(path)
def at(x, y):
    i = 3 * (y * W + x)
    return px[i:i + 3]
# Inside: the blue of the demo's background dominates, and there are many colours.
seen = {}
for y in range(y0, y0 + h, 4):
    for x in range(x0, x0 + w, 4):
        c = at(x, y)
        seen[c] = seen.get(c, 0) + 1
total = sum(seen.values())
blue = sum(n for c, n in seen.items() if c[2] > 150 and c[0] < 60 and c[1] < 60)
if blue < total // 3:
    sys.exit(f"{path}: the blue screen is not in {w}x{h}+{x0}+{y0} ({blue} of {total})")
if len(seen) < 16:
    sys.exit(f"{path}: only {len(seen)} colours")
# Outside: black (a border of 2 pixels left for the mixed edge).
for y in range(0, H, 7):
    for x in range(0, W, 7):
        inside = x0 - 2 <= x < x0 + w + 2 and y0 - 2 <= y < y0 + h + 2
        if not inside and at(x, y) != b"\0\0\0":
            sys.exit(f"{path}: not black at {x},{y} outside the picture")
if len(sys.argv) > 6:
    W2, H2, px2 = ppm(sys.argv[6])
    # Columns 0-54 of 80: left of the blinking word.
    x1 = x0 + w * 55 // 80
    rows = [y for y in range(y0, y0 + h) if px[3 * (y * W + x0):3 * (y * W + x1)] != px2[3 * (y * W + x0):3 * (y * W + x1)]]
    # More than the blinking cursor's two scan lines: the echoed text.
    if not rows or max(rows) - min(rows) < h // 25 // 2:
        sys.exit("the key was not echoed")
    # The key lines are text rows 21-22 of 25 (cursor blink aside).
    if min(rows) < y0 + h * 20 // 25 or max(rows) > y0 + h * 23 // 25:
        sys.exit(f"rows {min(rows) - y0}-{max(rows) - y0} of {h} changed, expected the key lines only")
PY
}

# shot_until NAME CHECK-ARGS...: screenshots until the check passes (a busy
# machine may take a moment to draw), at most 4 s.
shot_until() {
  local name=$1 out=""
  shift
  for _ in $(seq 10); do
    shot "$name" || return 1
    out=$(check "$tmp/$name.ppm" "$@" 2>&1) && return 0
    sleep 0.4
  done
  echo "$out"
  return 1
}

# 1. The default window (960x720) sits centred on the 1280x1024 screen.
start
shot_until first 160 152 960 720 || fail "first screen"
xdotool key --window "$wid" a
shot_until echoed 160 152 960 720 "$tmp/first.ppm" || fail "echo"
if [ -n "${KELVAST_SHOTS:-}" ]; then cp "$tmp/first.png" "$tmp/echoed.png" "$KELVAST_SHOTS/"; fi

# 2. A square window: letterboxed, 800x600 in the middle of 800x800.
xdotool windowsize "$wid" 800 800
sleep 0.7
read -r wx wy < <(xdotool getwindowgeometry "$wid" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
shot_until square "$wx" $((wy + 100)) 800 600 || fail "letterbox"
if [ -n "${KELVAST_SHOTS:-}" ]; then cp "$tmp/square.png" "$KELVAST_SHOTS/"; fi

# 3. Esc ends it with 0.
xdotool key --window "$wid" Escape 2>/dev/null  # the window may be gone before the key is released
ended || fail "Esc did not end it"
[ "$rc" -eq 0 ] || fail "Esc: exit code $rc"
# A window gone before the release leaves the server holding Esc down, and the
# next window would get it as a press when it takes the focus: release it.
xdotool keyup Escape 2>/dev/null

# 4. Ctrl+C in the window acts as Ctrl+Break: the demo ends with 255.
start
xdotool key --window "$wid" ctrl+c 2>/dev/null
ended || fail "Ctrl+C did not end it"
[ "$rc" -eq 255 ] || fail "Ctrl+C: exit code $rc"

# 5. SIGTERM ends it promptly, with 128 + 15; SIGINT (Ctrl+C in the
# terminal that started it) is Ctrl+Break, as Ctrl+C in the window.
start
kill -TERM "$dpid"
ended || fail "SIGTERM did not end it"
[ "$rc" -eq 143 ] || fail "SIGTERM: exit code $rc"
start
kill -INT "$dpid"
ended || fail "SIGINT did not end it"
[ "$rc" -eq 255 ] || fail "SIGINT: exit code $rc"

# 6. Closing the window (the window manager's close request) ends it.
if build_wm_close "$tmp/close"; then
  start
  "$tmp/close" "$wid" || fail "close request not sent"
  ended || fail "closing the window did not end it"
  [ "$rc" -eq 0 ] || fail "close: exit code $rc"
else
  echo "no C compiler with X11 headers: window close not checked"
fi
# 7. Alt+Enter, with a window manager to grant full screen (the last step:
# the manager moves windows, which the steps above do not expect).
geometry() { xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }'; }
wait_geometry() {  # up to 4 s
  for _ in $(seq 40); do
    [ "$(geometry)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
if command -v openbox >/dev/null; then
  openbox --sm-disable >"$tmp/wm.log" 2>&1 &
  wmpid=$!
  sleep 1
  start
  xdotool key --window "$wid" alt+Return
  wait_geometry 1280x1024 || fail "Alt+Enter: the window is $(geometry), not the screen"
  shot_until full 0 32 1280 960 || fail "full screen picture"
  if [ -n "${KELVAST_SHOTS:-}" ]; then cp "$tmp/full.png" "$KELVAST_SHOTS/"; fi
  xdotool key --window "$wid" alt+Return
  wait_geometry 960x720 || fail "Alt+Enter again: the window is $(geometry), not 960x720"
  xdotool key --window "$wid" Escape 2>/dev/null
  ended || fail "Esc did not end it after full screen"
  [ "$rc" -eq 0 ] || fail "Esc after full screen: exit code $rc"
  kill "$wmpid"
  wait "$wmpid" 2>/dev/null
  wmpid=""
else
  echo "no window manager: Alt+Enter not checked"
fi
echo "window demo ok"
