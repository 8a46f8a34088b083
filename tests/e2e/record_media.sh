#!/usr/bin/env bash
# The recorder's video, GIF and PNG frames of the intro, read back with the
# system's ffprobe and ffmpeg: both streams and the asked duration, the GIF's
# delays and first frame, a program's last screen held at the end, the same
# bytes from two runs, and no partial file after a failed or interrupted run.
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib/proc.sh"
need_record "$bin" intro
require_tools ffprobe ffmpeg compare
keys=$(cd "$(dirname "$0")/../../scripts" && pwd)/courier.keys
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$out"

# Streams and duration: within one video frame of the asked 3 s.
check_video() {  # FILE VIDEO_CODEC AUDIO_CODEC FPS
  [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | tr '\n' ' ')" = "$2 $3 " ] ||
    { echo "$1: streams $(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1")"; exit 1; }
  local d
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
  awk -v d="$d" -v fps="$4" 'BEGIN { e = d - 3; if (e < 0) e = -e; exit !(e <= 1 / fps) }' ||
    { echo "$1: duration $d"; exit 1; }
}

for run in 1 2; do
  mkdir "r$run"
  "$bin/kelvast-record" intro --time 3 --video "r$run/a.mp4" --gif "r$run/a.gif" --frames "r$run/frames" --every 10 \
    --shot 0:"r$run/shot.png" --size 640x480 >/dev/null
  "$bin/kelvast-record" intro --time 3 --video "r$run/a.webm" --fps 30 >/dev/null
done
check_video r1/a.mp4 h264 aac 70.086
check_video r1/a.webm vp9 opus 30

# The same bytes from the same run, for every format.
for f in a.mp4 a.webm a.gif shot.png; do
  cmp -s "r1/$f" "r2/$f" || { echo "$f differs between two runs"; exit 1; }
done
diff -r r1/frames r2/frames >/dev/null || { echo "frames differ between two runs"; exit 1; }
[ "$(ls r1/frames | wc -l)" -eq 22 ]

# GIF: delays of at least 2 hundredths adding up to 3 s; the first frame is the shot at 0 s.
ffprobe -v error -show_entries packet=duration -of csv=p=0 r1/a.gif >delays
awk '{ t += $1; if ($1 < 2) bad = 1 } END { if (t != 300 || bad) { print "GIF delays: total " t; exit 1 } }' delays
ffmpeg -v error -i r1/a.gif -frames:v 1 gif0.png
[ "$(compare -metric AE gif0.png r1/shot.png null: 2>&1)" = 0 ] || { echo "GIF first frame is not the shot"; exit 1; }

# A program's last screen, drawn as it ends (after the last frame taken),
# closes its GIF and video and is held there for --hold (2 s unless given):
# appform's courier road ends on its closing screen. With --hold 0 the delays
# add up to the run's time alone.
if ! "$bin/kelvast-record" appform --time 1 2>&1 | grep -q 'unknown program'; then
  for run in 1 2; do
    mkdir "c$run" "c$run/dos"
    "$bin/kelvast-record" appform --time 40 --key-file "$keys" --dir "c$run/dos" --size 640x480 --gif "c$run/courier.gif" \
      --video "c$run/courier.mp4" --png "c$run/closing.png" 2>"c$run/err" >/dev/null
  done
  for f in courier.gif courier.mp4; do
    cmp -s "c1/$f" "c2/$f" || { echo "$f differs between two runs"; exit 1; }
  done
  grep -q 'appform exited with code 0' c1/err || { cat c1/err; exit 1; }
  cs=$(sed -n 's/.* after \([0-9.]*\) s,.*/\1/p' c1/err | awk '{ printf "%d", $1 * 100 + 0.5 }')
  ffprobe -v error -show_entries packet=duration -of csv=p=0 c1/courier.gif >delays
  awk -v want=$((cs + 200)) '{ t += $1 } END { if (t != want) { print "courier GIF delays: " t " of " want; exit 1 } }' delays
  [ "$(tail -1 delays)" = 200 ] || { echo "courier GIF: last delay $(tail -1 delays)"; exit 1; }
  ffmpeg -v error -i c1/courier.gif -fps_mode passthrough -enc_time_base 1/100 -update 1 last.png
  [ "$(compare -metric AE last.png c1/closing.png null: 2>&1)" = 0 ] ||
    { echo "courier GIF: the last frame is not the closing screen"; exit 1; }
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 c1/courier.mp4)
  awk -v d="$d" -v want="$cs" 'BEGIN { e = d - want / 100 - 2; if (e < 0) e = -e; exit !(e <= 1 / 70.086) }' ||
    { echo "courier video: duration $d"; exit 1; }
  "$bin/kelvast-record" appform --time 40 --key-file "$keys" --dir c1/dos --gif c1/nohold.gif --hold 0 2>/dev/null >/dev/null
  ffprobe -v error -show_entries packet=duration -of csv=p=0 c1/nohold.gif |
    awk -v want="$cs" '{ t += $1 } END { if (t != want) { print "--hold 0: GIF delays " t " of " want; exit 1 } }'
  if "$bin/kelvast-record" appform --hold 61 2>err >/dev/null; then exit 1; fi
  grep -q 'bad --hold' err
fi

# An interrupted run leaves the old file and no scratch file; so does a failing one.
echo old >keep.mp4
"$bin/kelvast-record" intro --time 600 --video keep.mp4 --gif keep.gif >/dev/null 2>&1 &
pid=$!
sleep 1
kill -TERM "$pid"
wait_exit "$pid" 10 || { kill -KILL "$pid"; echo "kelvast-record did not stop"; exit 1; }
[ "$(cat keep.mp4)" = old ]
[ ! -e keep.gif ]
[ -z "$(ls -A | grep '^\.keep')" ] || { echo "scratch files left: $(ls -A)"; exit 1; }
if "$bin/kelvast-record" intro --time 1 --gif no/such/dir.gif 2>err >/dev/null; then exit 1; fi
grep -q 'dir.gif' err
if "$bin/kelvast-record" intro --time 1 --video a.avi 2>err >/dev/null; then exit 1; fi
grep -q '.mp4 or .webm' err
echo ok
