#!/usr/bin/env bash
# The recorder's text outputs of appform: the cast replayed by asciinema in a
# terminal ends on the screen of the text dump; the ANSI art rendered by
# ansilove shows, cell by cell, the glyphs and colours of the PNG shot, and
# its SAUCE record reads back; two runs give the same bytes; keys come from
# a key file and --type escapes.
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/lib/proc.sh"
need_record "$bin" appform
require_tools asciinema ansilove tmux python3 convert
out=$(mktemp -d)
sock="e2e-$$"
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$out"' EXIT
cd "$out"

# The title, then the menu with the highlight moved down and up again (a key
# file and an escaped --type); the art at 14 s, the cast and dump at the end.
cat >keys <<'KEYS'
# seconds, then a key or "type" and text
6 Down
6.5   type z\t
KEYS
for run in 1 2; do
  "$bin/kelvast-record" appform --time 15 --key-file keys --type '7:\e' --eight-dot --cast "a$run.cast" \
    --ans 14:"menu$run.ans" --shot 14:menu.png --text final.txt 2>/dev/null
done
cmp a1.cast a2.cast || { echo "casts differ between two runs"; exit 1; }
cmp menu1.ans menu2.ans || { echo "ANSI art differs between two runs"; exit 1; }

# The cast: its header, times in order, 24-bit colours; replayed in an 80x25
# terminal it ends on the final screen.
python3 - a1.cast <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
head = json.loads(lines[0])
assert head["version"] == 2 and head["width"] == 80 and head["height"] == 25, head
assert head["env"]["TERM"] == "xterm-256color", head
times = [json.loads(l)[0] for l in lines[1:]]
assert times == sorted(times) and 0 <= times[0] and times[-1] <= 15, times
assert all(json.loads(l)[1] == "o" for l in lines[1:])
assert "\x1b[38;2;" in "".join(json.loads(l)[2] for l in lines[1:])
PY
tmx new-session -d -x 80 -y 25 -s cast "asciinema cat a1.cast; sleep 60"
replayed=""
for _ in $(seq 50); do
  sleep 0.1
  replayed=$(tmx capture-pane -p -t cast | sed 's/ *$//')
  [ "$replayed" = "$(cat final.txt)" ] && break
done
[ "$replayed" = "$(cat final.txt)" ] || { echo "cast replays to"; echo "$replayed"; echo "not"; cat final.txt; exit 1; }
grep -q 'Apply for Site Affiliation' final.txt

# The ANSI art's SAUCE record, by ansilove and read here byte by byte.
ansilove -s menu1.ans >sauce
grep -q '^Group: Kelvast' sauce && grep -q '^Tinfos: IBM VGA' sauce && grep -q '^Tinfo1: 80' sauce ||
  { echo "SAUCE as ansilove reads it:"; cat sauce; exit 1; }
ansilove -q -o art.png menu1.ans

# ansilove's own glyphs, from a file of every character, place the shot's
# colours cell by cell; the art must show exactly those cells. The shot's
# font differs from ansilove's in a few pixels, so its colours are the ones
# most of each glyph's pixels (and of its background) have.
python3 - <<'PY'
chars = bytes(c for c in range(256) if c not in (9, 10, 13, 26, 27))
open("glyphs.ans", "wb").write(b"\x1b[0;37;40m" + chars + b"\x1b[0m")  # 80 a row, wrapping
PY
ansilove -q -b 8 -o glyphs.png glyphs.ans
for f in art menu glyphs; do convert "$f.png" -depth 8 "rgb:$f.rgb"; done
python3 - menu1.ans <<'PY'
import sys
W = 640
def cells(name, rows):
    data = open(name, "rb").read()
    assert len(data) >= W * 16 * rows * 3, (name, len(data))
    def cell(r, c):
        return [data[3 * ((16 * r + y) * W + 8 * c + x):][:3] for y in range(16) for x in range(8)]
    return cell
glyph_cell = cells("glyphs.rgb", 4)
chars = [c for c in range(256) if c not in (9, 10, 13, 26, 27)]
ink = {ch: [p != glyph_cell(0, 0)[0] and p != b"\0\0\0" for p in glyph_cell(i // 80, i % 80)] for i, ch in enumerate(chars)}
shot, art = cells("menu.rgb", 25), cells("art.rgb", 25)
# The characters as the art file holds them (its bytes before the SAUCE record).
data = open(sys.argv[1], "rb").read()
data = data[:data.index(b"\x1a")]
grid, r, c, i = [[32] * 80 for _ in range(25)], 0, 0, 0
while i < len(data):
    b = data[i]
    if b == 27:
        while data[i] not in b"mHJ": i += 1
    elif b == 13: pass
    elif b == 10: r, c = r + 1, 0
    else:
        grid[r][c] = b
        c += 1
        if c == 80: r, c = r + 1, 0
    i += 1
def colours_of(s, mask):
    """The shot's foreground and background for a glyph of ink `mask`."""
    present = sorted(set(s))
    if len(present) == 1:
        return present[0], present[0]
    assert len(present) == 2, present
    x, y = present
    agree = lambda fg, bg: sum((p == fg) if m else (p == bg) for p, m in zip(s, mask))
    a, b = agree(x, y), agree(y, x)
    if abs(a - b) > 8:
        return (x, y) if a > b else (y, x)
    # The two fonts place a pattern differently: the foreground covers as many pixels as the ink.
    ink = sum(mask)
    return (x, y) if abs(s.count(x) - ink) <= abs(s.count(y) - ink) else (y, x)
bad = []
for r in range(25):
    for c in range(80):
        mask, s, a = ink[grid[r][c]], shot(r, c), art(r, c)
        fg, bg = colours_of(s, mask)
        want = [fg if m else bg for m in mask]
        if a != want: bad.append((r, c, grid[r][c]))
        # The shot's glyph covers about as many pixels as ansilove's.
        if fg != bg and abs(s.count(fg) - sum(mask)) > 16: bad.append((r, c, "shot"))
if bad:
    sys.exit("cells that differ: %s" % bad[:10])
PY

# A bad key file names its line; a bad escape is refused.
printf '1 Enter\n2 Nokey\n' >badkeys
if "$bin/kelvast-record" appform --time 1 --key-file badkeys 2>err; then exit 1; fi
grep -q 'badkeys:2: unknown key "Nokey"' err || { cat err; exit 1; }
if "$bin/kelvast-record" appform --time 1 --type '1:\q' 2>err; then exit 1; fi
grep -q 'unknown escape' err || { cat err; exit 1; }
echo ok
