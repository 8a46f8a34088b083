#!/usr/bin/env bash
# The platform demo in tmux, as a person would use it: the screen with its
# glyphs and colours, keys echoed as key words, Esc / Ctrl+C / SIGTERM end it,
# and the terminal is sane afterwards with the prompt below the last screen.
set -u
bin=${1:?usage: terminal_demo.sh <bin dir>}
. "$(dirname "$0")/lib/proc.sh"
require_tools tmux
[ -x "$bin/pcdemo" ] || { echo "no pcdemo"; exit 77; }

runs=0
sock=e2e-$$-$runs
dir=$(mktemp -d)
t() { tmux -L "$sock" "$@"; }
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  t capture-pane -p 2>/dev/null
  exit 1
}

# Waits until the pane shows `pattern` (grep -E); the screen is left in $dir/screen.
wait_for() {
  for _ in $(seq 1 100); do
    t capture-pane -p >"$dir/screen" 2>/dev/null
    grep -qE -- "$1" "$dir/screen" && return 0
    sleep 0.05
  done
  return 1
}

# Starts the demo in a fresh 80x25 session with COLORTERM=$1. Each start has
# a server of its own: kill-server returns before the old server has gone, and
# a session started on its socket meanwhile dies with it.
start() {
  t kill-server >/dev/null 2>&1
  runs=$((runs + 1))
  sock=e2e-$$-$runs
  rm -f "$dir/before" "$dir/after" "$dir/pid"
  t -f /dev/null new-session -d -x 80 -y 25 \
    "stty -g >$dir/before; env TERM=tmux-256color COLORTERM=$1 sh -c 'echo \$\$ >$dir/pid; exec $bin/pcdemo'; echo EXIT=\$?; stty -g >$dir/after; sleep 60"
  wait_for "Esc quits" || fail "the demo screen did not appear"
}

# After the end: the exit line, the last screen's bottom edge right above it,
# and the terminal modes as they were.
check_end() {
  wait_for "EXIT=$1" || fail "expected EXIT=$1"
  grep -B1 "EXIT=$1" "$dir/screen" | head -1 | grep -qE '^╚═+╝$' || fail "last screen not left above the prompt"
  for _ in $(seq 1 50); do [ -s "$dir/after" ] && break; sleep 0.05; done
  cmp -s "$dir/before" "$dir/after" || fail "terminal modes not restored: $(cat "$dir/before") vs $(cat "$dir/after")"
}

# --- 256 colours: layout, glyphs, colours, keys, Esc
start ""
head -1 "$dir/screen" | grep -qE '^╔═{78}╗$' || fail "top edge (the screen scrolled?)"
sed -n 25p "$dir/screen" | grep -qE '^╚═{78}╝$' || fail "bottom edge with the last cell of row 25"
for glyphs in '☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼ ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼' \
  '~ ⌂' 'Ç ü é â ä' '░ ▒ ▓ │ ┤ ╡ ╢' '█ ▄ ▌ ▐ ▀' 'α ß Γ π Σ σ µ τ' '√ ⁿ ² ■'; do
  grep -qF -- "$glyphs" "$dir/screen" || fail "glyphs missing: $glyphs"
done
t capture-pane -p -e >"$dir/colours"
grep -qF $'\e[48;5;19m' "$dir/colours" || fail "blue background (256 colours) missing"
grep -qF $'\e[38;5;227m' "$dir/colours" || fail "yellow foreground (256 colours) missing"

t send-keys a
wait_for "Last key: 1E61" || fail "key a"
for key in "F1:3B00" "Up:4800" "PageDown:5100" "BSpace:0E08" "Enter:1C0D" "Tab:0F09" "F10:4400" "Home:4700" "DC:5300"; do
  t send-keys "${key%%:*}"
  wait_for "Last key: ${key##*:}" || fail "key ${key%%:*}"
done
t send-keys -l 'é'
wait_for "Last key: 0082" || fail "typed é"

# Too small a terminal: a one-line request; grown again: the screen is back.
t resize-window -x 60 -y 20
wait_for "^Please enlarge the terminal to 80x25" || fail "no request to enlarge"
t resize-window -x 80 -y 25
wait_for "Last key: 0082" || fail "not redrawn after growing"
head -1 "$dir/screen" | grep -qE '^╔═{78}╗$' || fail "top edge after growing"

t send-keys Escape
check_end 0

# --- 24-bit colour: exact VGA colours; Ctrl+C ends with 255
start truecolor
t capture-pane -p -e >"$dir/colours"
grep -qF $'\e[48;2;0;0;170m' "$dir/colours" || fail "blue background (24-bit) missing"
grep -qF $'\e[38;2;255;255;85m' "$dir/colours" || fail "yellow foreground (24-bit) missing"
t send-keys C-c
check_end 255

# --- SIGTERM ends it with 128 + 15, the terminal given back
start ""
kill -TERM "$(cat "$dir/pid")"
check_end 143

echo "terminal demo ok"
