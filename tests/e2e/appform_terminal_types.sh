#!/usr/bin/env bash
# appform on a terminal that cannot show its screen: with TERM unset or dumb
# and no display, one line saying what is needed and exit code 1; with a
# display, that line, then the program in a window.
# Usage: appform_terminal_types.sh <bin dir>   (exit 77: skipped)
set -uo pipefail

bin=${1:?usage: appform_terminal_types.sh <bin dir>}
. "$(dirname "$0")/lib/proc.sh"
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/xvfb.sh"
appform=$(built "$bin" appform) || exit 77
require_tools tmux Xvfb xdotool pgrep
test_cleanup() { stop_xvfb; }
terminal_test
fail() {
  echo "FAIL: $*"
  exit 1
}

# In a terminal of its own; the messages and the exit code land in files.
run_in_terminal() {  # name, environment settings for env(1)...
  local name=$1
  shift
  tmx new-window -d -n "$name" \
    "cd '$work' && env $* '$appform' 2>'$work/$name.err'; echo \$? >'$work/$name.rc'; sleep 60" 2>/dev/null ||
    tmx new-session -d -s e2e -n "$name" -x 80 -y 25 \
      "cd '$work' && env $* '$appform' 2>'$work/$name.err'; echo \$? >'$work/$name.rc'; sleep 60"
}
wait_rc() {
  local i
  for i in $(seq 100); do
    [ -s "$work/$1.rc" ] && return 0
    sleep 0.1
  done
  return 1
}

for t in unset dumb; do
  if [ $t = unset ]; then run_in_terminal $t -u TERM -u DISPLAY -u WAYLAND_DISPLAY
  else run_in_terminal $t -u DISPLAY -u WAYLAND_DISPLAY TERM=dumb; fi
  wait_rc $t || fail "TERM $t: appform did not end"
  [ "$(cat "$work/$t.rc")" = 1 ] || fail "TERM $t: exit code $(cat "$work/$t.rc"), want 1"
  [ "$(wc -l <"$work/$t.err")" = 1 ] || fail "TERM $t: not one line: $(cat "$work/$t.err")"
  grep -q "TERM" "$work/$t.err" || fail "TERM $t: the line does not say what is needed: $(cat "$work/$t.err")"
done

start_xvfb 1024x768x24 || fail "Xvfb did not start"
run_in_terminal window TERM=dumb DISPLAY="$DISPLAY"
wid=$(find_window --class org.kelvast.appform) || fail "TERM dumb with a display: no window ($(cat "$work/window.err" 2>/dev/null))"
grep -q "window" "$work/window.err" || fail "TERM dumb with a display: not told: $(cat "$work/window.err")"
shell=$(tmx display-message -p -t window '#{pane_pid}')
kill -TERM "$(pgrep -P "$shell" -x appform)"
wait_rc window || fail "the window did not end on SIGTERM"
[ "$(cat "$work/window.rc")" = 143 ] || fail "window: exit code $(cat "$work/window.rc"), want 143"
echo "PASS"
