#!/usr/bin/env bash
# appform in a terminal, as a person uses it: the courier road (move to item 4,
# Enter, fourteen answers, "Y", ABC), the bytes of ABC.APP, the menu with item 4
# still highlighted; then the artist and coder forms with an answer that wraps
# on screen, each saved and checked; then quit. Last, a save under a name above
# the DOS directory ends with error 3 and writes nothing.
# Usage: appform_forms.sh <bin dir>   (exit 77: skipped)
set -uo pipefail

bin=${1:?usage: appform_forms.sh <bin dir>}
src=${KELVAST_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
golden=$src/tests/appform/data
appform=$(readlink -f "$bin/appform")
[ -x "$appform" ] || { echo "no appform program in $bin"; exit 77; }
. "$(dirname "$0")/lib/proc.sh"
require_tools tmux python3

sock=e2e-$$
work=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux -L "$sock" capture-pane -p -t app 2>/dev/null
  exit 1
}

screen() { tmux -L "$sock" capture-pane -p -t app; }
# The screen with colours, as SGR escape sequences.
screen_sgr() { tmux -L "$sock" capture-pane -p -e -t app; }
row() { screen | sed -n "${1}p"; }

# Waits until the screen shows the text (a fixed string), up to 20 seconds.
wait_for() {
  local text=$1 i
  for i in $(seq 200); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $text"
}

# Waits until screen row $1 starts with the text $2.
wait_row_starts() {
  local y=$1 text=$2 i
  for i in $(seq 200); do
    case "$(row "$y")" in "$text"*) return 0 ;; esac
    sleep 0.1
  done
  fail "timed out waiting for row $y to start with: $text"
}

keys() { tmux -L "$sock" send-keys -t app "$@"; }
answer() {
  [ -z "$1" ] || keys -l -- "$1"
  keys Enter
}

# The SGR sequences in force where the text starts on its row.
style_before() {
  screen_sgr | sed -n "${1}p" | python3 -c '
import re, sys
line, text = sys.stdin.read(), sys.argv[1]
at = line.find(text)
print("".join(re.findall(r"\x1b\[[0-9;:]*m", line[:at])[-1:]) if at >= 0 else "none")
' "$2"
}

# Expected file: a golden file with one line's answer replaced.
replace_line() {  # golden, line number, label, new answer
  python3 - "$@" <<'EOF'
import sys
path, n, label, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lines = open(path, "rb").read().split(b"\r\n")
assert lines[n - 1].startswith(label.encode()), lines[n - 1]
lines[n - 1] = label.encode() + value.encode()
sys.stdout.buffer.write(b"\r\n".join(lines))
EOF
}

tmux -L "$sock" -f /dev/null new-session -d -s app -x 80 -y 25 \
  "cd '$work' && '$appform'; echo \"exit code \$?\"; sleep 600"

# ---- the courier road ----------------------------------------------------------
wait_for "Apply as a Courier"
item1_highlighted=$(style_before 10 "Apply for Artist Membership")
item4_normal=$(style_before 13 "Apply as a Courier")
[ "$item1_highlighted" != "$item4_normal" ] || fail "highlight not told apart: $item1_highlighted"

keys Down Down Down Enter
wait_for "Apply As A Courier"
wait_row_starts 17 "Line 2:"
courier=("Nightowl" "Jo Smith" "555-0100" "Springfield/IL" "None" "Old Crew" "14400" "Zmodem"
  "The Attic" "Moon Base" "Sysop of The Attic" "Yes" "Night owl." "Thanks!")
for a in "${courier[@]}"; do answer "$a"; done
wait_for "Save Application?"
keys y n Enter
sleep 0.3
screen | grep -qF "Abbreviation of your handle" && fail "a key other than Y saved"
keys Y
wait_for "Abbreviation of your handle to save app under (MAX 8 characters):"
answer ABC
wait_for "Apply as a Courier"
[ -f "$work/ABC.APP" ] || fail "ABC.APP not written"
cmp "$work/ABC.APP" "$golden/courier.app" || fail "ABC.APP differs from the courier layout"
[ "$(ls -A "$work")" = "ABC.APP" ] || fail "stray files: $(ls -A "$work")"
sleep 0.3
[ "$(style_before 13 "Apply as a Courier")" = "$item1_highlighted" ] || fail "item 4 not highlighted after the form"
[ "$(style_before 10 "Apply for Artist Membership")" != "$item1_highlighted" ] || fail "item 1 still highlighted"

# ---- the artist form, a comment line that wraps into the next row --------------
long=$(python3 -c 'print("".join(chr(65 + i % 26) for i in range(100)))')
keys Up Up Up Enter
wait_for "Apply As An Artist"
wait_row_starts 22 "Line 2:"
artist=("Nightowl" "Jo Smith" "555-0100" "Springfield/IL" "None" "Old Crew" "Yes" "The Attic" "555-0199"
  "FidoNet" "14400" "540MB" "4" "Ansi" "The Attic" "Moon Base" "Sysop of The Attic")
for a in "${artist[@]}"; do answer "$a"; done
answer "$long"
# 72 characters fit behind "Line 1: " on row 21; the rest covers the start of row 22.
wait_row_starts 22 "${long:72}"
[ "$(row 21)" = "Line 1: ${long:0:72}" ] || fail "row 21: $(row 21)"
answer "Thanks!"
wait_for "Save Application?"
keys Y
wait_for "Abbreviation of your handle"
answer ART
wait_for "Apply for Artist Membership"
replace_line "$golden/artist.app" 21 "Line 1: " "$long" >"$work/expected"
cmp "$work/ART.APP" "$work/expected" || fail "ART.APP differs"
rm "$work/expected"

# ---- the coder form, a long answer in the middle --------------------------------
keys Down Enter
wait_for "Apply As A Coder/Programmer"
wait_row_starts 23 "Line 2:"
coder=("Nightowl" "Jo Smith" "555-0100" "Springfield/IL" "None" "Old Crew" "No" "" "" "" "2400" "80MB"
  "Loaders" "Yes")
for a in "${coder[@]}"; do answer "$a"; done
answer "$long"
# "What languages can you program in?: " ends at column 36: 44 characters fit.
wait_row_starts 18 "${long:44}"
[ "$(row 17)" = "What languages can you program in?: ${long:0:44}" ] || fail "row 17: $(row 17)"
for a in "6" "Moon Base" "" "Fast code." ""; do answer "$a"; done
wait_for "Save Application?"
keys Y
wait_for "Abbreviation of your handle"
answer COD
wait_for "Apply as a Coder/Programmer"
replace_line "$golden/coder.app" 17 "What languages can you program in?   : " "$long" >"$work/expected"
cmp "$work/COD.APP" "$work/expected" || fail "COD.APP differs"
rm "$work/expected"

# ---- quit ------------------------------------------------------------------------
keys Down Down Down Enter
wait_for "exit code 0"

# ---- a name above the DOS directory: error 3, nothing written anywhere -------------
tmux -L "$sock" kill-session -t app
mkdir -p "$work/a/b/dos"
before=$(cd "$work" && find . | sort)
tmux -L "$sock" -f /dev/null new-session -d -s app -x 80 -y 25 \
  "cd '$work/a/b/dos' && '$appform'; echo \"exit code \$?\"; sleep 600"
wait_for "Apply as a Courier"
keys Down Down Down Enter
wait_row_starts 17 "Line 2:"
for a in "${courier[@]}"; do answer "$a"; done
wait_for "Save Application?"
keys Y
wait_for "Abbreviation of your handle"
answer '..\..\X'
wait_for "exit code 3"
# The report is above the shell's line, in the scroll-back.
tmux -L "$sock" capture-pane -p -S -30 -t app | grep -qF "Runtime error 003 at " || fail "no report of error 3"
[ "$(cd "$work" && find . | sort)" = "$before" ] || fail "files changed: $(cd "$work" && find . | sort)"
echo "PASS"
