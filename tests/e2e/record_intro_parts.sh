#!/usr/bin/env bash
# The intro with parts of its own in a recording: a replaced script shows
# its text in its colour and a replaced tune sounds; a replaced picture and
# settings are used; bad files are refused naming the file and line or
# offset; a headless --watch run picks up an edited script (saved by
# renaming, as editors do) in the next frames and keeps the last good
# script when the edit is bad.
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/lib/proc.sh"
need_record "$bin" intro
require_tools convert identify python3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$out"

# Pixels of one colour in a PNG.
count() { convert "$1" -format %c histogram:info:- | awk -v c="$2" '$0 ~ c { n += $1 } END { print n + 0 }'; }
# Non-silent samples in a WAV.
sounding() {
  python3 -c 'import sys, wave, array
w = wave.open(sys.argv[1]); a = array.array("h", w.readframes(w.getnframes()))
print(sum(1 for v in a if v != 0))' "$1"
}

# A script over two lines in red (palette entry 200) that switches the
# music on, and a tune of four notes.
cat >red.txt <<'TXT'
[Pc 200,63,0,0][Tc 200][M 1]HELLO FROM A
 REPLACED SCRIPT!
TXT
python3 - <<'PY'
import struct
events = b"".join(bytes([octave, note << 4 | 2]) + struct.pack("<H", 48 * 4) for octave, note in [(3, 1), (3, 5), (3, 8), (4, 1)])
open("four.tune", "wb").write(bytes(20) + struct.pack("<H", 4) + bytes(14) + events)
PY
"$bin/kelvast-record" intro --time 10 --scroll-script red.txt --tune four.tune --shot 8:red.png --wav red.wav 2>/dev/null
"$bin/kelvast-record" intro --time 10 --shot 8:plain.png --wav plain.wav 2>/dev/null
[ "$(count red.png '#FF0000')" -gt 500 ] || { echo "the replaced script's red text is not shown"; exit 1; }
[ "$(count plain.png '#FF0000')" -eq 0 ]
[ "$(sounding red.wav)" -gt 48000 ] || { echo "the replaced tune does not sound"; exit 1; }
[ "$(sounding plain.wav)" -eq 0 ]

# A picture of two colours, shown at once (settings 0,0,0: no opening effect,
# the picture copied in one go) where the built-in settings still fade the
# text screen.
convert -size 320x200 xc:'#204080' -fill '#FFFF00' -draw 'rectangle 0,0 159,99' PNG8:two.png
"$bin/kelvast-record" intro --time 1 --picture two.png --intro-settings 0,0,0 --shot 0.2:quick.png 2>/dev/null
"$bin/kelvast-record" intro --time 1 --picture two.png --shot 0.2:slow.png 2>/dev/null
[ "$(identify -format %wx%h quick.png)" = 320x200 ] && [ "$(identify -format %wx%h slow.png)" = 720x400 ] ||
  { echo "settings 0,0,0 not used"; exit 1; }
[ "$(count quick.png '#FFFF00')" -gt 15000 ] || { echo "the replaced picture is not shown"; exit 1; }

# Errors name the file and the line or offset; nothing runs.
printf 'fine\n[Ti 9,3]\n' >bad.txt
printf 'not a tune' >bad.tune
convert -size 100x100 xc:red small.png
while IFS='|' read -r args want; do
  rc=0
  # shellcheck disable=SC2086
  "$bin/kelvast-record" intro --time 1 $args 2>err >/dev/null || rc=$?
  [ "$rc" -eq 2 ] && grep -qF -- "$want" err || { echo "$args: exit $rc, said: $(cat err)"; exit 1; }
done <<'CASES'
--intro-settings 1,11,10|the appear transition "11" is out of range (0-10)
--scroll-script bad.txt|bad.txt:2:5: [Ti: pattern 9 is out of range (0-8)
--tune bad.tune|bad.tune: offset 10: the file ends inside the 36-byte header
--picture small.png|small.png: the picture is 100x100; the intro shows 320x200
--picture bad.txt|bad.txt: offset 0: not a PNG file
--scroll-script missing.txt|missing.txt: cannot be read
CASES
if "$bin/kelvast-record" appform --time 1 --tune four.tune 2>err; then exit 1; fi
grep -q 'are for the intro' err

# Live preview without a window, in step with the wall clock: red text; a
# bad edit (reported, red goes on); green text replaces it; a new picture
# starts the intro again, with the green text. Each step waits for the
# preview to report the one before, so a loaded machine changes no result.
cp red.txt live.txt
convert -size 320x200 xc:'#204080' PNG8:live.png
mkdir frames
"$bin/kelvast-record" intro --watch --headless --time 12 --scroll-script live.txt --picture live.png --frames frames \
  --every 35 2>watch.err &
pid=$!
# Waits until watch.err says $1 (an extended regular expression), 20 s at most.
wait_said() {
  local i
  for ((i = 0; i < 200; i++)); do grep -qE -- "$1" watch.err && return 0; sleep 0.1; done
  echo "the preview never said: $1"; cat watch.err; kill -KILL "$pid"; exit 1
}
# The newest frame that is certainly whole: the one before the newest.
settled_frame() { local f=(frames/*.png); [ "${#f[@]}" -ge 2 ] && echo "${f[-2]}"; }
sleep 2
printf '[Tz 1]oops' >tmp.txt && mv tmp.txt live.txt
wait_said 'live.txt:1:3: unknown command \[Tz.*the last good version keeps running'
sleep 1.5
red_frame=$(settled_frame) && cp "$red_frame" red_after_bad_edit.png
printf '[Pc 201,0,63,0][Tc 201]NOW IN GREEN ' >tmp.txt && mv tmp.txt live.txt
wait_said 'the scroll script changed'
cp two.png live.png
wait_said 'a part changed: the intro starts again'
wait_exit "$pid" 30 || { kill -KILL "$pid"; echo "the preview did not end"; exit 1; }
[ "$rc" -eq 0 ] || { echo "preview exit code $rc"; cat watch.err; exit 1; }
frames=(frames/*.png)
last=${frames[-1]}
[ "$(count "$last" '#00FF00')" -gt 300 ] && [ "$(count "$last" '#FF0000')" -eq 0 ] &&
  [ "$(count "$last" '#FFFF00')" -gt 10000 ] || { echo "the edited script and picture are not shown at the end ($last)"; exit 1; }
# After the bad edit was reported, red still scrolls.
[ "$(count red_after_bad_edit.png '#FF0000')" -gt 300 ] || { echo "the last good script stopped after the bad edit"; exit 1; }
echo ok
