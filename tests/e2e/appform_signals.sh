#!/usr/bin/env bash
# appform under signals and job control, in a terminal run by a job-control
# shell: each terminating signal at the title, the menu, a form, the save
# prompt, the name prompt and right as the save is written ends appform with
# 128 + the signal (SIGINT: 255, as Ctrl+Break), the terminal modes as they
# were before, and a save either whole or not made; SIGTSTP gives the terminal
# back, fg takes it again and redraws the whole screen; started in the
# background appform waits, stopped, until fg.
# Usage: appform_signals.sh <bin dir>   (exit 77: skipped)
set -uo pipefail

bin=${1:?usage: appform_signals.sh <bin dir>}
src=${KELVAST_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
golden=$src/tests/appform/data
appform=$(readlink -f "$bin/appform")
[ -x "$appform" ] || { echo "no appform program in $bin"; exit 77; }
. "$(dirname "$0")/lib/proc.sh"
require_tools tmux python3 pgrep

sock=e2e-$$
work=$(mktemp -d)
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${2:-}" ] && { echo "--- screen of $2:"; tmx capture-pane -p -t "$2" 2>/dev/null; }
  exit 1
}

# The shell of each case: job control on, the modes before and after, the
# exit code; a stopped appform is brought back with fg on a cleared screen.
cat >"$work/run.sh" <<'EOF'
set -m
cd "$1" || exit
stty -g >before
if [ -f background ]; then
  "$2" &
  sleep 1.5
  stty -g >waiting
  fg >/dev/null
else
  "$2"
fi
rc=$?
if [ "$rc" = 148 ]; then
  stty -g >stopped
  printf '\033[H\033[2J'
  touch resumed
  fg >/dev/null
  rc=$?
fi
stty -g >after
echo "$rc" >rc
exec sleep 600
EOF

screen() { tmx capture-pane -p -t "$1"; }
wait_for() {  # window, text: waits up to 20 s
  local i
  for i in $(seq 200); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $2" "$1"
}
keys() { local w=$1; shift; tmx send-keys -t "$w" "$@"; }
pid_of() {  # the appform of window $1
  local shell i p
  shell=$(tmx display-message -p -t "$1" '#{pane_pid}')
  for i in $(seq 50); do
    p=$(pgrep -P "$shell" -x appform) && { echo "$p"; return 0; }
    sleep 0.1
  done
  fail "no appform in $1" "$1"
}
state_of() { sed 's/^.*) //' "/proc/$1/stat" | cut -c1; }
start() {  # case name [background]
  mkdir -p "$work/$1"
  [ -n "${2:-}" ] && touch "$work/$1/background"
  if tmx has-session 2>/dev/null; then
    tmx new-window -d -n "$1" "bash '$work/run.sh' '$work/$1' '$appform'"
  else
    tmx new-session -d -s e2e -n "$1" -x 80 -y 25 "bash '$work/run.sh' '$work/$1' '$appform'"
  fi
}
finished() {  # case, expected exit code
  local i
  for i in $(seq 100); do
    [ -s "$work/$1/rc" ] && break
    sleep 0.1
  done
  [ -s "$work/$1/rc" ] || fail "$1: appform did not end" "$1"
  [ "$(cat "$work/$1/rc")" = "$2" ] || fail "$1: exit code $(cat "$work/$1/rc"), want $2" "$1"
  cmp -s "$work/$1/before" "$work/$1/after" || fail "$1: modes not restored: $(cat "$work/$1/after")" "$1"
}
courier=("Nightowl" "Jo Smith" "555-0100" "Springfield/IL" "None" "Old Crew" "14400" "Zmodem"
  "The Attic" "Moon Base" "Sysop of The Attic" "Yes" "Night owl." "Thanks!")
to_moment() {  # window, moment
  local w=$1 a
  [ "$2" = title ] && { wait_for "$w" "Kelvast"; return; }
  wait_for "$w" "Apply as a Courier"
  [ "$2" = menu ] && return
  keys "$w" Down Down Down Enter
  wait_for "$w" "Line 2:"
  [ "$2" = form ] && return
  for a in "${courier[@]}"; do keys "$w" -l -- "$a"; keys "$w" Enter; done
  wait_for "$w" "Save Application?"
  [ "$2" = save_prompt ] && return
  keys "$w" Y
  wait_for "$w" "Abbreviation of your handle"
  [ "$2" = name_prompt ] && return
  keys "$w" -l ABC
}

signals=(TERM HUP QUIT USR1 USR2 ALRM PIPE VTALRM RTMIN+3 RTMAX INT)
code_of() {
  [ "$1" = INT ] && { echo 255; return; }
  echo $((128 + $(kill -l "$1")))
}

for moment in title menu form save_prompt name_prompt write; do
  for s in "${signals[@]}"; do start "$moment-$s"; done
  for s in "${signals[@]}"; do to_moment "$moment-$s" "$moment" & done
  wait
  for s in "${signals[@]}"; do
    w=$moment-$s
    p=$(pid_of "$w")
    if [ "$moment" = write ]; then
      keys "$w" Enter
      sleep "0.00$((RANDOM % 10))"
    fi
    kill -s "$s" "$p"
  done
  for s in "${signals[@]}"; do
    w=$moment-$s
    finished "$w" "$(code_of "$s")"
    if [ "$moment" = write ] && [ -e "$work/$w/ABC.APP" ]; then
      cmp -s "$work/$w/ABC.APP" "$golden/courier.app" || fail "$w: ABC.APP is not the whole save" "$w"
    fi
    leftover=$(ls -A "$work/$w" | grep -v -x -e before -e after -e rc -e ABC.APP)
    [ -z "$leftover" ] || fail "$w: left files: $leftover" "$w"
    tmx kill-window -t "$w"
  done
done

# ---- stopped at the menu, brought back -------------------------------------------
start stop
wait_for stop "Apply as a Courier"
p=$(pid_of stop)
kill -TSTP "$p"
for i in $(seq 50); do [ -e "$work/stop/resumed" ] && break; sleep 0.1; done
[ -e "$work/stop/resumed" ] || fail "SIGTSTP did not stop appform" stop
cmp -s "$work/stop/before" "$work/stop/stopped" || fail "stopped with the terminal not given back" stop
wait_for stop "Apply as a Courier"  # drawn again on the cleared screen
keys stop Down Down Down Enter      # raw again: each key at once
wait_for stop "Line 2:"
kill -TERM "$p"
finished stop 143

# ---- started in the background, from an interactive shell ---------------------------
mkdir -p "$work/bg"
tmx new-window -d -n bg "bash --norc --noprofile -i"
keys bg -l "cd '$work/bg' && stty -g >before && { '$appform' & sleep 1.5; stty -g >waiting; fg >/dev/null; echo \$? >rc; stty -g >after; }"
keys bg Enter
sleep 0.8
p=$(pid_of bg)
[ "$(state_of "$p")" = T ] || fail "in the background appform runs (state $(state_of "$p"))" bg
screen bg | grep -qF "Apply" && fail "in the background appform drew" bg
wait_for bg "Apply as a Courier"  # after fg
cmp -s "$work/bg/before" "$work/bg/waiting" || fail "the modes changed while waiting in the background" bg
kill -TERM "$p"
finished bg 143

# ---- in the background of a shell whose jobs ignore SIGTTIN ---------------------------
start bg_ignoring background
sleep 0.8
screen bg_ignoring | grep -qF "Apply" && fail "in the background appform drew" bg_ignoring
wait_for bg_ignoring "Apply as a Courier"
cmp -s "$work/bg_ignoring/before" "$work/bg_ignoring/waiting" || fail "the modes changed in the background" bg_ignoring
kill -TERM "$(pid_of bg_ignoring)"
finished bg_ignoring 143
echo "PASS"
