# Sourced by the window tests: a private X server on a display it picks itself.
#   start_xvfb WxHxDEPTH [LOG]   sets DISPLAY and XVFB_PID; fails after 10 s
#   stop_xvfb
#   find_window SEARCH-ARGS...   prints the first window `xdotool search` finds
#                                with SEARCH-ARGS within 10 s; fails if none
start_xvfb() {
  local fifo n=""
  fifo=$(mktemp -u)
  mkfifo "$fifo" || return 1
  # -displayfd: the server takes a free display and writes its number once it
  # accepts connections, so there is no race on start-up and no clash with
  # another server started at the same time. -noreset: the server does not
  # reset when its last client leaves, which would refuse the next one for a
  # moment (the tests start one program after another).
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$fifo" >"${2:-/dev/null}" 2>&1 &
  XVFB_PID=$!
  read -r -t 10 n <"$fifo"
  rm -f "$fifo"
  [ -n "$n" ] || { stop_xvfb; return 1; }
  export DISPLAY=":$n"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  fi
}

# The frame of a window test, called once at its start:
#   window_test WxHxDEPTH   $tmp a new directory, a private X server (its log
#                           in $tmp/xvfb.log), SDL's sound on a dummy device.
#                           On exit: the process in $pid killed (when set), the
#                           test's own test_cleanup run (when it has one), the
#                           server stopped, $tmp removed.
window_test() {
  tmp=$(mktemp -d)
  pid=""
  trap window_test_end EXIT
  start_xvfb "$1" "$tmp/xvfb.log" || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
  export SDL_AUDIODRIVER=dummy
}

window_test_end() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  if declare -F test_cleanup >/dev/null; then test_cleanup; fi
  stop_xvfb
  rm -rf "$tmp"
}

find_window() {
  local w=""
  for _ in $(seq 100); do
    w=$(xdotool search "$@" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
