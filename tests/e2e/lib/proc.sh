# Sourced by the end-to-end tests.
#   require_tools TOOL...    exits 77 (test skipped) at the first tool not installed
#   wait_exit PID SECONDS    waits up to SECONDS for PID to end and sets rc to its
#                            exit code; returns 1 (rc untouched) if it still runs
#   built BIN_DIR NAME       prints the absolute path of the program NAME in
#                            BIN_DIR; fails, saying so, when it is not built
#   need_record BIN_DIR PROGRAM
#                            exits 77 unless BIN_DIR has the recorder and it
#                            was built with PROGRAM (appform or intro)
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
  done
}

wait_exit() {
  local pid=$1 tenths=$(($2 * 10))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$tenths" -gt 0 ] || return 1
    tenths=$((tenths - 1))
    sleep 0.1
  done
  wait "$pid"
  rc=$?
  return 0
}

built() {
  local exe
  exe=$(readlink -f "$1/$2")
  [ -n "$exe" ] && [ -x "$exe" ] || { echo "no $2 program in $1" >&2; return 1; }
  echo "$exe"
}

need_record() {
  [ -x "$1/kelvast-record" ] || { echo "no kelvast-record program in $1"; exit 77; }
  if "$1/kelvast-record" "$2" --time 1 2>&1 | grep -q 'unknown program'; then
    echo "kelvast-record was built without $2"
    exit 77
  fi
}
