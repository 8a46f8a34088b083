# Sourced by the terminal tests: a tmux server of the test's own.
#   terminal_test   called once at the start: $work a new directory, $sock
#                   the server's name; on exit the test's own test_cleanup
#                   (when it has one), the server killed, $work removed
#   tmx ARGS...     tmux on that server, with no configuration file
terminal_test() {
  sock=e2e-$$
  work=$(mktemp -d)
  trap terminal_test_end EXIT
}

terminal_test_end() {
  if declare -F test_cleanup >/dev/null; then test_cleanup; fi
  tmx kill-server 2>/dev/null
  rm -rf "$work"
}

tmx() { tmux -L "$sock" -f /dev/null "$@"; }
