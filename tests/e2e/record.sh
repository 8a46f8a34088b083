#!/usr/bin/env bash
# The recording tool runs appform headless with typed keys and leaves the
# pictures, the text screen and the sound it was asked for; it ends with the
# program's own exit code and says how the program ended, and refuses to run
# when an output cannot be written.
set -euo pipefail
bin=$1
. "$(dirname "$0")/lib/proc.sh"
need_record "$bin" appform
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$bin/kelvast-record" appform --time 15 --key 6:Up --key 7:Down --shot 3:"$out/title.png" \
  --png "$out/menu.png" --text "$out/menu.txt" --wav "$out/sound.wav" --dir "$out" 2>"$out/log"
grep -q '^kelvast-record: appform was still running (or waiting for a key) at the time limit after 15.000 s' "$out/log"
grep -q 'Apply as a Courier' "$out/menu.txt"
for f in title.png menu.png; do
  head -c 8 "$out/$f" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'
done
[ "$(head -c 4 "$out/sound.wav")" = RIFF ]
cmp -s "$out/title.png" "$out/menu.png" && { echo "title and menu pictures are the same"; exit 1; }

# The intro, when built in: a key ends it, back in text mode with its
# message in the top row; the picture frame before is not blank.
if ! "$bin/kelvast-record" intro --time 1 2>&1 | grep -q 'unknown program'; then
  "$bin/kelvast-record" intro --time 60 --key 12:Space --shot 10:"$out/intro.png" --text "$out/intro.txt" 2>"$out/log"
  grep -q '^kelvast-record: intro exited with code 0 after' "$out/log"
  [ -n "$(head -n 1 "$out/intro.txt" | tr -d ' ')" ]
  [ "$(wc -l <"$out/intro.txt")" -eq 25 ]
  [ "$(stat -c %s "$out/intro.png")" -gt 2000 ]
  # It starts on the DOS session the window and the page show first, or on a
  # blank screen with --no-dos-session.
  "$bin/kelvast-record" intro --time 0.2 --ans 0:"$out/start.ans" 2>/dev/null
  grep -q 'C:\\KELVAST>intro' "$out/start.ans" || { echo "the intro's recording starts without the DOS session"; exit 1; }
  "$bin/kelvast-record" intro --time 0.2 --no-dos-session --ans 0:"$out/blank.ans" 2>/dev/null
  if grep -q 'KELVAST' "$out/blank.ans"; then echo "--no-dos-session still shows the DOS session"; exit 1; fi
fi

# Each way appform ends: record's exit code and its line on standard error.
# keys FROM KEY...: --key options a tenth of a second apart from FROM seconds,
# on one line (no key name holds a blank).
keys() {
  local t=$1
  shift
  for k in "$@"; do
    printf -- '--key %s:%s ' "$t" "$k"
    t=$(awk "BEGIN { print $t + 0.1 }")
  done
}
save_as() {  # the courier form with empty answers, saved under $1
  local answers=() i
  for i in $(seq 14); do answers+=(Enter); done
  keys 5 Down Down Down Enter "${answers[@]}" Y $(echo "$1" | fold -w1) Enter
}
mkdir "$out/dos"
touch "$out/dos/RO.APP"
chmod 444 "$out/dos/RO.APP"  # read-only: refused with 5, also for root
ends=(
  # exit code | how the line says it ended              | keys
  "0|exited with code 0 after|$(keys 5 Down Down Down Down Enter)"
  "3|exited with code 3 after|$(save_as 'NODIR\X')"
  "5|exited with code 5 after|$(save_as RO)"
  "255|ended by Ctrl+Break with code 255 after 6.000 s|$(keys 6 Ctrl+Break)"
  "0|was still running (or waiting for a key) at the time limit after 20.000 s|"
)
for row in "${ends[@]}"; do
  IFS='|' read -r want line key_list <<<"$row"
  read -ra key_args <<<"$key_list"
  rc=0
  "$bin/kelvast-record" appform --time 20 --dir "$out/dos" "${key_args[@]}" 2>"$out/err" || rc=$?
  [ "$rc" -eq "$want" ] || { echo "appform ending \"$line\": exit code $rc, not $want"; cat "$out/err"; exit 1; }
  [ "$(wc -l <"$out/err")" -eq 1 ] && grep -qF "kelvast-record: appform $line" "$out/err" ||
    { echo "appform ending \"$line\": said"; cat "$out/err"; exit 1; }
done
[ "$(ls -A "$out/dos")" = RO.APP ] || { echo "stray files: $(ls -A "$out/dos")"; exit 1; }

# An output that cannot be written, or a DOS directory that is not one, is
# refused before anything runs: exit code 2, one line naming it, nothing made.
chmod 555 "$out/dos"
bad=(
  "--png|$out/missing/x.png|cannot write $out/missing/x.png"
  "--text|$out|cannot write $out: is a directory"
  "--wav|$out/dos/RO.APP/sound.wav|cannot write $out/dos/RO.APP/sound.wav: Not a directory"
  "--shot|1:$out/missing/shot.png|cannot write $out/missing/shot.png"
  "--dir|$out/missing|--dir $out/missing: not a directory"
  "--text|$out/pipe|cannot write $out/pipe: is not a regular file"
  "--wav|$out/link.wav|cannot write $out/link.wav: is a symbolic link"
  "--shot|9:$out/late.png|--shot $out/late.png lies after the end of the run (--time 5)"
)
mkfifo "$out/pipe"
ln -s "$out/elsewhere.wav" "$out/link.wav"
[ "$(id -u)" -eq 0 ] || bad+=("--frames|$out/dos|cannot write $out/dos")
for row in "${bad[@]}"; do
  IFS='|' read -r opt val msg <<<"$row"
  rc=0
  "$bin/kelvast-record" appform --time 5 --png "$out/fine.png" "$opt" "$val" 2>"$out/err" || rc=$?
  [ "$rc" -eq 2 ] || { echo "$opt $val: exit code $rc, not 2"; exit 1; }
  [ "$(wc -l <"$out/err")" -eq 1 ] && grep -qF "kelvast-record: $msg" "$out/err" || { echo "$opt $val said:"; cat "$out/err"; exit 1; }
  [ ! -e "$out/fine.png" ] || { echo "$opt $val: ran anyway"; exit 1; }
done
chmod 755 "$out/dos"
[ -p "$out/pipe" ] && [ -L "$out/link.wav" ] && [ ! -e "$out/elsewhere.wav" ] || { echo "a refused output was replaced"; exit 1; }

# A shot the run ends before is a failure, not a success.
rc=0
"$bin/kelvast-record" appform --time 20 --dir "$out/dos" $(keys 5 Down Down Down Down Enter) --shot 15:"$out/never.png" \
  2>"$out/err" || rc=$?
[ "$rc" -eq 1 ] && grep -qF "no frame at or after 15.000 s" "$out/err" && [ ! -e "$out/never.png" ] ||
  { echo "a shot after the end: exit code $rc"; cat "$out/err"; exit 1; }

# Bad arguments are refused in one line (seconds as plain decimals, like
# --time); --help gives the usage.
for args in "appform --key nonsense" "appform --key 0x1:Space" "appform --shot +1:x.png" "appform --time" "nosuchprogram" ""; do
  rc=0
  "$bin/kelvast-record" $args >/dev/null 2>"$out/err" || rc=$?
  [ "$rc" -eq 2 ] && [ "$(wc -l <"$out/err")" -eq 1 ] || { echo "kelvast-record $args: exit code $rc, said:"; cat "$out/err"; exit 1; }
done
"$bin/kelvast-record" --help | grep -q '^usage: kelvast-record PROGRAM'
"$bin/kelvast-record" appform --help | grep -q '^usage: kelvast-record PROGRAM'
echo ok
