#!/usr/bin/env bash
# The recorder's outputs against careless and hostile use: empty names, an
# output that is an input or another output, a WAV over 4 GiB and files that
# are no regular files are refused before the run; a replaced output keeps
# its mode; every signal that ends the process leaves no scratch file (one
# ignored from the start, as under nohup, stays ignored); an
# output directory moved away mid-run gets none either; a full disk stops
# the run with one line, and its reason, for each output.
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/lib/proc.sh"
need_record "$bin" intro
rec=$bin/kelvast-record
picture=$(cd "$(dirname "$0")/../../fuzz/corpus/picture" && pwd)/interlaced_palette.png
out=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$out"' EXIT
cd "$out"
scratch() { find "$@" -name '.*.??????' | wc -l; }
# Waits until the run has its scratch files in DIR (its outputs are open).
await_scratch() {
  local tenths=300
  until [ "$(scratch "$1")" -gt 0 ]; do
    [ "$tenths" -gt 0 ] || { echo "no scratch file in $1"; exit 1; }
    tenths=$((tenths - 1))
    sleep 0.1
  done
}

cp "$picture" p.png
printf '1 Enter\n' >k.keys
ln -s p.png link.png
mkfifo fifo.keys
# Refused before the run, naming what is wrong; nothing is written.
while IFS='|' read -r args want; do
  rc=0
  # shellcheck disable=SC2086
  eval "\"$rec\" intro --time 2 $args" 2>err >/dev/null || rc=$?
  [ "$rc" -eq 2 ] && grep -qF -- "$want" err || { echo "$args: exit $rc, said: $(cat err)"; exit 1; }
done <<'CASES'
--text ''|--text needs a file name, not ""
--frames ''|--frames needs a directory name, not ""
--dir ''|--dir needs a directory name, not ""
--picture p.png --png p.png|--png p.png would replace the input --picture p.png
--picture link.png --watch --headless --shot 1:p.png|--shot p.png would replace the input --picture link.png
--key-file k.keys --cast k.keys|--cast k.keys would replace the input --key-file k.keys
--png a.png --shot 1:./a.png|--shot ./a.png and --png a.png name one file
--gif x.gif --frames fr --ans 1:fr/frame_000007.png|--ans fr/frame_000007.png is where --frames fr writes a frame
--wav w.wav --time 46000|--wav w.wav: --time 46000 would make it larger than a WAV file holds (4 GiB, 44739 s)
--key-file /dev/zero|/dev/zero: not a regular file
--key-file fifo.keys|fifo.keys: not a regular file
CASES
[ "$(ls)" = "$(printf 'err\nfifo.keys\nk.keys\nlink.png\np.png')" ] || { echo "a refused run wrote: $(ls)"; exit 1; }

# A replaced output keeps its mode (and its group where it can be kept).
touch o.txt && chmod 640 o.txt
"$rec" appform --time 1 --text o.txt 2>/dev/null
[ "$(stat -c %a o.txt)" = 640 ] && [ -s o.txt ] || { echo "mode $(stat -c %a o.txt) after replacing"; exit 1; }

# Every ending signal: the process ends by it, no scratch file stays. Job
# control on, so that a background job keeps SIGINT and SIGQUIT.
set -m
for sig in INT TERM HUP QUIT USR1 PIPE ALRM XFSZ; do
  mkdir s
  "$rec" intro --time 600 --video s/v.mp4 --gif s/g.gif --cast s/c.cast --wav s/w.wav --frames s/fr --every 20 \
    2>/dev/null &
  pid=$!
  pids+=("$pid")
  await_scratch s
  sleep 0.5
  kill -"$sig" "$pid"
  wait_exit "$pid" 20 || { echo "SIG$sig: still running"; exit 1; }
  want=$((128 + $(kill -l "$sig")))
  [ "$rc" -eq "$want" ] || { echo "SIG$sig: exit $rc, not $want"; exit 1; }
  [ "$(scratch s)" -eq 0 ] || { echo "SIG$sig left scratch files: $(find s -name '.*')"; exit 1; }
  rm -rf s
done
# A signal ignored from the start (nohup) stays ignored.
mkdir s
nohup "$rec" intro --time 600 --video s/v.mp4 >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
await_scratch s
kill -HUP "$pid"
sleep 0.5
kill -0 "$pid" || { echo "a recording under nohup ended on SIGHUP"; exit 1; }
kill -TERM "$pid"
wait_exit "$pid" 20 && [ "$(scratch s)" -eq 0 ] || { echo "SIGTERM after an ignored SIGHUP"; exit 1; }
rm -rf s
set +m

# The output directory moved away and made again: no output in either, no scratch file.
mkdir d
"$rec" intro --time 20 --video d/v.webm 2>err &
pid=$!
pids+=("$pid")
await_scratch d
mv d d.old && mkdir d
wait_exit "$pid" 60 || { echo "the run with a moved directory did not end"; exit 1; }
[ "$rc" -eq 1 ] && grep -q 'd/v.webm: its directory was moved or replaced during the run' err &&
  [ -z "$(find d d.old -mindepth 1)" ] || { echo "moved directory: exit $rc, $(cat err), left $(find d d.old)"; exit 1; }

# A full disk (a 1 MiB file system of its own, where user namespaces allow
# one): one line for each output with the reason, and the run stops early.
if unshare -rm true 2>/dev/null; then
  mkdir full
  rc=0
  unshare -rm sh -c 'mount -t tmpfs -o size=1m none full && cd full &&
    "$0" intro --time 60 --frames fr --video v.mp4 --gif g.gif --cast c.cast --wav w.wav' "$rec" 2>err || rc=$?
  [ "$rc" -eq 1 ] || { echo "full disk: exit $rc"; cat err; exit 1; }
  grep -q 'cannot write fr/frame_[0-9]*.png: No space left on device' err &&
    [ "$(grep -c 'cannot write fr/' err)" -eq 1 ] && grep -q 'was stopped when an output failed after [0-9]\.' err ||
    { echo "full disk said:"; cat err; exit 1; }
  [ "$(grep -vc '^kelvast-record: ' err)" -eq 0 ] || { echo "full disk: lines not from the recorder:"; cat err; exit 1; }
else
  echo "no user namespaces: the full-disk case is left out"
fi
echo ok
