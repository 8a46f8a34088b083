#!/usr/bin/env bash
# Every executable answers --help with its usage and --version with the
# package version on standard output, both with exit code 0, and an argument
# it does not know with one line on standard error and exit code 2.
# Usage: command_line.sh <bin dir>   (exit 77: skipped)
set -uo pipefail
bin=${1:?usage: command_line.sh <bin dir>}
src=${KELVAST_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
version=$(sed -n 's/^project(kelvast VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "no project version in CMakeLists.txt"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

failed=0
tried=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# run WANT_RC ARGS...: runs the program, checks the exit code; output in $out.
run() {
  local want=$1 rc=0
  shift
  timeout 10 "$@" </dev/null >"$out/stdout" 2>"$out/stderr" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$* exited with $rc, not $want"
}
for name in appform intro kelvast-record kelvast-crunch picgen pcdemo; do
  exe=$bin/$name
  [ -x "$exe" ] || { echo "$name not built: skipped"; continue; }
  tried=$((tried + 1))
  for flag in --help -h; do
    run 0 "$exe" "$flag"
    grep -q "^usage: $name" "$out/stdout" || fail "$name $flag: no usage on standard output"
    [ ! -s "$out/stderr" ] || fail "$name $flag wrote to standard error"
  done
  # The usage fits an 80-column terminal.
  long=$(awk 'length > 80 { print NR ": " $0 }' "$out/stdout")
  [ -z "$long" ] || fail "$name --help: lines over 80 columns: $long"
  run 0 "$exe" --version
  [ "$(cat "$out/stdout")" = "$name (kelvast) $version" ] || fail "$name --version: $(cat "$out/stdout")"
  for bad in --no-such-flag -x; do
    run 2 "$exe" "$bad"
    [ "$(wc -l <"$out/stderr")" -eq 1 ] && grep -q "^$name: .*$bad" "$out/stderr" ||
      fail "$name $bad: wanted one line naming it, got: $(cat "$out/stderr")"
    [ ! -s "$out/stdout" ] || fail "$name $bad wrote to standard output"
  done
  # A full standard output is a failure, not an answer.
  if [ -w /dev/full ]; then
    "$exe" --help >/dev/full 2>/dev/null && fail "$name --help to a full output exited 0"
  fi
done
[ "$tried" -gt 0 ] || exit 77
[ "$failed" -eq 0 ] || exit 1
echo ok
