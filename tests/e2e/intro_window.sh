#!/usr/bin/env bash
# The intro in a window under a private X server: the picture shows, a key
# ends it (so does SIGINT, as Ctrl+Break), it exits 0 and prints the exit
# message. Without a sound device and with a malformed window size it says
# so, once each, and carries on.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/wm_close.sh"
. "$(dirname "$0")/lib/proc.sh"
. "$(dirname "$0")/lib/screenshot.sh"
bin=${1:?usage: intro_window.sh BIN_DIR}
require_tools Xvfb xdotool xwd convert python3
[ -x "$bin/intro" ] || { echo "no $bin/intro"; exit 1; }

window_test 1024x768x24

"$bin/intro" >"$tmp/out" 2>"$tmp/err" &
pid=$!

# Times count from the window's appearance: a slow start (a sanitizer build
# on a busy machine) shifts nothing that is checked.
timeout 20 xdotool search --sync --name Kelvast >/dev/null 2>&1 || { echo "no window"; exit 1; }
sleep 2
shot early || { echo "screenshot failed"; exit 1; }
sleep 2.5
shot picture || { echo "screenshot failed"; exit 1; }
if [ -n "${KELVAST_SHOTS:-}" ]; then cp "$tmp/early.png" "$tmp/picture.png" "$KELVAST_SHOTS/"; fi

# The picture's own colours, in 8-bit form, fill most of the window.
python3 - "$tmp/early.ppm" "$tmp/picture.ppm" "${KELVAST_SOURCE_DIR:-.}" <<'PY' || exit 1
import sys

from ppm import read_ppm as ppm

def colours(path):
    w, h, px = ppm(path)
    seen = {}
    total = 0
    for y in range(h // 4, 3 * h // 4, 3):
        for x in range(w // 4, 3 * w // 4, 3):
            i = 3 * (y * w + x)
            c = px[i:i + 3]
            seen[c] = seen.get(c, 0) + 1
            total += 1
    return seen, total

early, et = colours(sys.argv[1])
late, lt = colours(sys.argv[2])
bluish = sum(n for c, n in late.items() if c[2] >= c[0] and c[2] > 40)
print("distinct colours: early %d, later %d; bluish share %.2f" % (len(early), len(late), bluish / lt))
if len(early) < 10:
    sys.exit("after two seconds the window shows no picture")
if len(late) < 24 or bluish / lt < 0.6:
    sys.exit("the picture's colours are not on the screen")
PY

wid=$(xdotool search --name Kelvast 2>/dev/null | head -1)
press() {
  if [ -n "$wid" ]; then xdotool key --window "$wid" "$1"; else xdotool key "$1"; fi
}
[ -n "$wid" ] && xdotool windowfocus "$wid" 2>/dev/null

# Shift alone puts nothing in the BIOS buffer: the intro goes on.
press Shift_L
sleep 1.5
kill -0 "$pid" 2>/dev/null || { echo "Shift alone ended the intro"; exit 1; }
press space

# The closing fade takes about a second.
wait_exit "$pid" 10 || { echo "intro did not end after the key"; exit 1; }
pid=""
echo "exit code $rc; stdout: $(cat "$tmp/out")"
cat "$tmp/err"
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
grep -qx "Thanks for watching! Now run APPFORM.EXE and join Kelvast. Ciao!" "$tmp/out" || { echo "no exit message"; exit 1; }
[ ! -s "$tmp/err" ] || { echo "with a sound device and no settings it printed on stderr"; exit 1; }

# Ctrl+C in the terminal (SIGINT) is Ctrl+Break, which the intro takes as a
# key: the same closing, code 0 and the exit message.
"$bin/intro" >"$tmp/out" 2>"$tmp/err" &
ipid=$!
timeout 10 xdotool search --sync --name Kelvast >/dev/null 2>&1 || { echo "no window for Ctrl+C"; exit 1; }
sleep 1
kill -INT "$ipid"
wait_exit "$ipid" 10 || { echo "intro did not end after SIGINT"; exit 1; }
ipid=""
[ "$rc" -eq 0 ] || { echo "SIGINT: exit code $rc"; exit 1; }
grep -qx "Thanks for watching! Now run APPFORM.EXE and join Kelvast. Ciao!" "$tmp/out" ||
  { echo "SIGINT: no exit message"; cat "$tmp/out"; exit 1; }

# Closing the window, here while the opening effect still runs on the text
# screen, ends the intro at once with code 0 and prints nothing.
if build_wm_close "$tmp/close"; then
  "$bin/intro" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --name Kelvast 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "no window to close"; exit 1; }
  "$tmp/close" "$wid" || { echo "close request not sent"; exit 1; }
  wait_exit "$pid" 5 || { echo "closing the window did not end the intro"; exit 1; }
  pid=""
  cat "$tmp/err"
  [ "$rc" -eq 0 ] || { echo "close: exit code $rc"; exit 1; }
  [ ! -s "$tmp/out" ] || { echo "close: printed $(cat "$tmp/out")"; exit 1; }

  # No sound device (a driver that does not exist) and a size that is not
  # WIDTHxHEIGHT: one line each, and the default size (960x720 fits here).
  SDL_AUDIODRIVER=none KELVAST_WINDOW_SIZE=640x "$bin/intro" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --name Kelvast 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "no window without sound"; cat "$tmp/err"; exit 1; }
  sleep 3  # well into the run: any later complaint would be there by now
  geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
  "$tmp/close" "$wid"
  wait_exit "$pid" 5 || { echo "closing the window without sound did not end the intro"; exit 1; }
  pid=""
  cat "$tmp/err"
  [ "$rc" -eq 0 ] || { echo "without sound: exit code $rc"; exit 1; }
  [ "$geometry" = 960x720 ] || { echo "malformed size: window is $geometry, not the default"; exit 1; }
  [ "$(grep -c 'playing without sound' "$tmp/err")" -eq 1 ] || { echo "no one line about the sound"; exit 1; }
  [ "$(grep -c 'KELVAST_WINDOW_SIZE must be WIDTHxHEIGHT' "$tmp/err")" -eq 1 ] || { echo "no one line about the size"; exit 1; }
  [ "$(wc -l <"$tmp/err")" -eq 2 ] || { echo "more on stderr than the two lines"; exit 1; }
else
  echo "no C compiler with X11 headers: window close not checked"
fi
echo "ok"
