#!/usr/bin/env bash
# appform in a terminal, as a person uses it: the title, then the menu; the
# arrows move the highlight, Enter opens a form and the menu comes back with
# the same item highlighted; "5" changes nothing; item 5 quits with exit code 0
# and leaves the closing screen above the shell prompt; Ctrl+C ends it with 255.
set -uo pipefail
bin=${1:?usage: appform_menu.sh BIN_DIR}
. "$(dirname "$0")/lib/proc.sh"
. "$(dirname "$0")/lib/tmux.sh"
app=$(built "$bin" appform) || exit 77
require_tools tmux python3
terminal_test

fail() {
  echo "FAIL: $*"
  echo "--- pane ---"
  tmx capture-pane -p -t main 2>/dev/null
  exit 1
}
pane() { tmx capture-pane -p -t main; }
pane_e() { tmx capture-pane -e -p -t main; }
# Waits up to $2 seconds until the pane shows $1 (a fixed string).
wait_for() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

tmx new-session -d -x 100 -y 30 -s main "bash --norc --noprofile" || exit 77
tmx send-keys -t main "cd '$work' && PS1='$ ' && clear && '$app'; echo EXIT=\$?" Enter

# The items stand at column 26 of rows 10 to 14 (checked on the plain pane),
# and the colour of each item's first letter tells which one is highlighted.
items_py='
import re, sys
items = [" Apply for Artist Membership ", " Apply as a Coder/Programmer ",
         " Apply for Site Affiliation  ", " Apply as a Courier          ",
         " Quit Application Program    "]
plain = sys.argv[1].split("\n")
coloured = sys.argv[2].split("\n")
want = int(sys.argv[3])
for i, text in enumerate(items):
    line = plain[9 + i] if len(plain) > 9 + i else ""
    if line[25:54] != text:
        sys.exit("row %d: %r at column 26, want %r" % (10 + i, line[25:54], text))
def colours(line):
    # (foreground, background) of every cell, from the SGR sequences.
    fg = bg = "default"; cells = []; pos = 0
    for m in re.finditer(r"\x1b\[([0-9;]*)m|\x1b\[[0-9;?]*[A-Za-z]|(.)", line, re.S):
        if m.group(2) is not None:
            cells.append((fg, bg)); continue
        if m.group(1) is None: continue
        p = [int(x) if x else 0 for x in m.group(1).split(";")]
        j = 0
        while j < len(p):
            c = p[j]
            if c == 0: fg = bg = "default"
            elif c in (38, 48):
                n = 3 if p[j + 1] == 5 else 5
                v = ";".join(map(str, p[j:j + n]))
                if c == 38: fg = v
                else: bg = v
                j += n - 1
            elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39: fg = str(c)
            elif 40 <= c <= 47 or 100 <= c <= 107 or c == 49: bg = str(c)
            j += 1
    return cells
first = [colours(coloured[9 + i])[26] for i in range(5)]
high = first[want - 1]
others = [first[i] for i in range(5) if i != want - 1]
if any(o != others[0] for o in others):
    sys.exit("the plain items differ in colour: %r" % (first,))
if high[0] == others[0][0]:
    sys.exit("item %d is not highlighted: %r" % (want, first))
if high[1] != others[0][1]:
    sys.exit("highlight changed the background: %r" % (first,))
'
check_items() {  # $1: the item that must be highlighted
  local msg
  msg=$(python3 -c "$items_py" "$(pane)" "$(pane_e)" "$1" 2>&1) || fail "menu: $msg"
}

wait_for "Quit Application Program" 15 || fail "no menu after the title"
sleep 0.3
check_items 1

# Down, Down, Enter: the third item's form, then the menu again.
tmx send-keys -t main Down
sleep 0.3
check_items 2
tmx send-keys -t main Down
sleep 0.3
check_items 3
tmx send-keys -t main Enter
sleep 1
if pane | head -1 | grep -qF "Apply As A Distribution Site"; then
  wait_for "Line 2:" 15 || fail "the form's labels did not appear"
  for ((i = 0; i < 19; i++)); do
    tmx send-keys -t main Enter
    sleep 0.05
  done
  wait_for "Save Application?" 10 || fail "no save prompt after the answers"
  tmx send-keys -t main N
fi
wait_for "Quit Application Program" 10 || fail "the menu was not redrawn after the form"
sleep 0.3
check_items 3

# "5" moves nothing: the pane, colours included, stays as it was.
before=$(pane_e)
tmx send-keys -t main 5
sleep 0.5
[ "$(pane_e)" == "$before" ] || fail '"5" changed the screen'
check_items 3

# Item 5 quits: the closing screen stays, the exit code follows below it.
tmx send-keys -t main Down
sleep 0.2
tmx send-keys -t main Down
sleep 0.3
check_items 5
tmx send-keys -t main Enter
wait_for "EXIT=" 10 || fail "appform did not end after item 5"
out=$(pane)
for text in "Kelvast Application Centers" "Upload your application to one of the above boards." \
  "by senior staff after your application has been reviewed and considered." \
  "Thank you, for considering Kelvast." "Affiliation" "BBS SysOp" "Phone Number"; do
  grep -qF -- "$text" <<<"$out" || fail "closing screen lacks: $text"
done
exit_line=$(grep -n "EXIT=" <<<"$out" | head -1)
[ "${exit_line#*:}" == "EXIT=0" ] || fail "exit code: ${exit_line#*:}"
[ "${exit_line%%:*}" -ge 26 ] || fail "the shell output is not below the closing screen (line ${exit_line%%:*})"
[ "$(sed -n 2p <<<"$out" | cut -c27-53)" == "Kelvast Application Centers" ] || fail "closing title not at row 2, column 27"

# Ctrl+C acts as Ctrl+Break: "^C" where the cursor stood (column 1, row 16
# below the menu), then exit code 255.
tmx send-keys -t main "clear && '$app'; echo BREAK=\$?" Enter
wait_for "Quit Application Program" 15 || fail "no menu on the second run"
sleep 0.3
tmx send-keys -t main C-c
wait_for "BREAK=" 10 || fail "Ctrl+C did not end appform"
out=$(pane)
grep -qx "BREAK=255" <<<"$out" || fail "exit code after Ctrl+C: $(grep BREAK= <<<"$out")"
[ "$(sed -n 16p <<<"$out" | cut -c1-2)" == "^C" ] || fail "no ^C at row 16"
echo "ok"
