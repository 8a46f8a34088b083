#!/usr/bin/env bash
# The recording tool runs appform headless with typed keys and leaves the
# pictures, the text screen and the sound it was asked for.
set -euo pipefail
bin=$1
[ -x "$bin/record" ] || exit 77
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if "$bin/record" appform --time 1 2>&1 | grep -q 'unknown program'; then exit 77; fi

"$bin/record" appform --time 15 --key 6:Up --key 7:Down --shot 3:"$out/title.png" \
  --png "$out/menu.png" --text "$out/menu.txt" --wav "$out/sound.wav" --dir "$out" >"$out/log"
grep -q 'after 15.000 s' "$out/log"
grep -q 'Apply as a Courier' "$out/menu.txt"
for f in title.png menu.png; do
  head -c 8 "$out/$f" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'
done
[ "$(head -c 4 "$out/sound.wav")" = RIFF ]
cmp -s "$out/title.png" "$out/menu.png" && { echo "title and menu pictures are the same"; exit 1; }

# The intro, when built in: a key ends it, back in text mode with its
# message in the top row; the picture frame before is not blank.
if ! "$bin/record" intro --time 1 2>&1 | grep -q 'unknown program'; then
  "$bin/record" intro --time 60 --key 12:Space --shot 10:"$out/intro.png" --text "$out/intro.txt" >"$out/log"
  grep -q '^exit code 0 after' "$out/log"
  [ -n "$(head -n 1 "$out/intro.txt" | tr -d ' ')" ]
  [ "$(wc -l <"$out/intro.txt")" -eq 25 ]
  [ "$(stat -c %s "$out/intro.png")" -gt 2000 ]
fi

# Bad arguments are refused with a usage message.
if "$bin/record" appform --key nonsense 2>"$out/err"; then exit 1; fi
grep -q usage "$out/err"
echo ok
