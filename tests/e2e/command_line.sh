#!/usr/bin/env bash
# Every executable answers --help with its usage and --version with the
# package version on standard output, both with exit code 0, and an argument
# it does not know with one line on standard error and exit code 2. Every one
# takes the usual forms: --opt=value as --opt value, -- ending the options,
# --version only alone.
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
# usage_error NAME TEXT ARGS...: exit code 2, one line on standard error that
# starts with NAME and holds TEXT, nothing on standard output.
usage_error() {
  local name=$1 text=$2
  shift 2
  run 2 "$@"
  [ "$(wc -l <"$out/stderr")" -eq 1 ] && grep -q "^$name: .*$text" "$out/stderr" ||
    fail "$*: wanted one line with \"$text\", got: $(cat "$out/stderr")"
  [ ! -s "$out/stdout" ] || fail "$* wrote to standard output"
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
  for bad in --no-such-flag -x --no-such-flag=1; do
    usage_error "$name" "${bad%%=*}" "$exe" "$bad"
  done
  usage_error "$name" "--version takes no other arguments" "$exe" --version extra
  usage_error "$name" "" "$exe" extra --version
  usage_error "$name" "--help takes no value" "$exe" --help=1
  # A full standard output is a failure, not an answer.
  if [ -w /dev/full ]; then
    "$exe" --help >/dev/full 2>/dev/null && fail "$name --help to a full output exited 0"
  fi
done

# The forms of each program's own options: --opt=value is --opt value, a flag
# takes no value, a missing value is named, and after -- all is an operand.
art=$src/appform/art
if [ -x "$bin/kelvast-record" ]; then
  r=$bin/kelvast-record
  run 0 "$r" intro --time 0.2 --png="$out/a.png"
  run 0 "$r" --time=0.2 intro --png "$out/b.png"
  cmp -s "$out/a.png" "$out/b.png" || fail "kelvast-record: --png=FILE and --png FILE differ"
  run 0 "$r" --time 0.2 -- intro
  usage_error kelvast-record "--time needs a value" "$r" intro --time
  usage_error kelvast-record "--png needs a file name, not \"\"" "$r" intro --png=
  usage_error kelvast-record "--time needs a value (SECONDS), not \"\"" "$r" intro --time ""
  usage_error kelvast-record "--watch takes no value" "$r" intro --watch=1
  usage_error kelvast-record "not also \"--time\"" "$r" intro -- --time 1
fi
if [ -x "$bin/kelvast-crunch" ]; then
  c=$bin/kelvast-crunch
  run 0 "$c" --settings "$art/boards.conf" --show "$art/title.scr"
  mv "$out/stdout" "$out/spaced"
  run 0 "$c" --settings="$art/boards.conf" --show="$art/title.scr"
  cmp -s "$out/stdout" "$out/spaced" || fail "kelvast-crunch: --show=SOURCE and --show SOURCE differ"
  usage_error kelvast-crunch "--show needs a value" "$c" --show
  usage_error kelvast-crunch "unknown argument --show" "$c" -- --show "$art/title.scr"
fi
if [ -x "$bin/appform" ]; then
  a=$bin/appform
  # The drop file is taken in both forms: it is then missing, not a usage error.
  for form in "--door=$out/missing" "--door $out/missing"; do
    # shellcheck disable=SC2086
    run 1 "$a" $form
    grep -q "$out/missing" "$out/stderr" || fail "appform $form: $(cat "$out/stderr")"
  done
  usage_error appform "--idle takes a whole number" "$a" --telnet --idle=5
  usage_error appform "--time-limit needs a value" "$a" --telnet --time-limit
  usage_error appform "--telnet takes no value" "$a" --telnet=1
  usage_error appform "a board call needs --door or --telnet" "$a" --dir "$out"
  usage_error appform "unexpected argument --telnet" "$a" -- --telnet
fi
if [ -x "$bin/picgen" ]; then
  run 0 "$bin/picgen" -- "$out/p.cpp"
  [ -s "$out/p.cpp" ] || fail "picgen -- FILE wrote nothing"
fi
for name in intro pcdemo; do
  [ -x "$bin/$name" ] && usage_error "$name" "unexpected argument x" "$bin/$name" -- x
done
[ -x "$bin/pcdemo" ] && usage_error pcdemo "--window takes no value" "$bin/pcdemo" --window=1

[ "$tried" -gt 0 ] || exit 77
[ "$failed" -eq 0 ] || exit 1
echo ok
