#!/usr/bin/env bash
# The live preview in a window under a private X server: the replaced
# script's red text shows; saved again (by renaming) as green text, the
# window shows green without red; a bad tune is reported while the intro
# goes on; closing by a signal ends it with 128+N.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/proc.sh"
bin=$(cd "${1:?usage: record_watch_window.sh BIN_DIR}" && pwd)
require_tools Xvfb xwd convert
need_record "$bin" intro

window_test 1024x768x24
cd "$tmp"

count() { convert "$1" -format %c histogram:info:- | awk -v c="$2" '$0 ~ c { n += $1 } END { print n + 0 }'; }
shot() { xwd -root -silent >"$1.xwd" && convert "xwd:$1.xwd" "$1.png"; }

printf '[Pc 200,63,0,0][Tc 200]RED TEXT IN THE PREVIEW ' >live.txt
python3 -c 'import sys; sys.stdout.buffer.write(bytes(20) + b"\x01\x00" + bytes(14) + bytes([3, 0x12, 192, 0]))' >live.tune
"$bin/kelvast-record" intro --watch --scroll-script live.txt --tune live.tune 2>err &
pid=$!
sleep 4
shot red || { echo "screenshot failed"; exit 1; }
printf '[Pc 201,0,63,0][Tc 201]GREEN NOW ' >tmp.txt && mv tmp.txt live.txt
printf 'short' >live.tune
sleep 3
shot green || { echo "screenshot failed"; exit 1; }
[ "$(count red.png '#FF0000')" -gt 1000 ] || { echo "no red text in the window"; exit 1; }
[ "$(count green.png '#00FF00')" -gt 1000 ] && [ "$(count green.png '#FF0000')" -eq 0 ] ||
  { echo "the edited script is not in the window"; cat err; exit 1; }
grep -q 'live.tune: offset 5: the file ends inside the 36-byte header (the last good version keeps running)' err ||
  { echo "the bad tune was not reported:"; cat err; exit 1; }
kill -TERM "$pid"
wait_exit "$pid" 10 || { echo "the preview did not end"; exit 1; }
pid=""
[ "$rc" -eq 143 ] || { echo "exit code $rc after SIGTERM"; cat err; exit 1; }
echo ok
