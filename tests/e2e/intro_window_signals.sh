#!/usr/bin/env bash
# The intro in a window ends cleanly on every signal whose default ends the
# process, here SIGQUIT (ignored by default in a script's background job, and
# still meant for the window) and SIGUSR1: exit code 128 + the signal, its own
# end run once (the frame statistics printed once, as they are only after the
# machine has stopped), nothing else on stderr or stdout.
set -u
. "$(dirname "$0")/lib/xvfb.sh"
. "$(dirname "$0")/lib/proc.sh"
bin=${1:?usage: intro_window_signals.sh BIN_DIR}
require_tools Xvfb xdotool
[ -x "$bin/intro" ] || { echo "no $bin/intro"; exit 1; }

window_test 1024x768x24

for sig in QUIT USR1; do
  KELVAST_STATS=1 "$bin/intro" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --name Kelvast 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "SIG$sig: no window"; cat "$tmp/err"; exit 1; }
  sleep 1.5  # the opening effect runs
  kill -s "$sig" "$pid"
  wait_exit "$pid" 5 || { echo "SIG$sig: the intro did not end"; exit 1; }
  pid=""
  want=$((128 + $(kill -l "$sig")))
  echo "SIG$sig: exit code $rc; stderr: $(cat "$tmp/err")"
  [ "$rc" -eq "$want" ] || { echo "SIG$sig: exit code $rc, not $want"; exit 1; }
  [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q '^intro: [0-9]* frames in ' "$tmp/err" ||
    { echo "SIG$sig: not one clean end (the statistics once, nothing else)"; exit 1; }
  [ ! -s "$tmp/out" ] || { echo "SIG$sig: printed $(cat "$tmp/out")"; exit 1; }
done
echo ok
