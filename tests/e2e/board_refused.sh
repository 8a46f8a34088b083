#!/usr/bin/env bash
# A telnet call the service cannot serve (its directory missing or not
# writable, its boards file unusable) is refused: the caller gets one plain
# line before the connection closes, the log one line saying why, exit code 1.
# Usage: board_refused.sh <bin dir>   (exit 77: skipped)
set -uo pipefail
bin=${1:?usage: board_refused.sh <bin dir>}
[ -x "$bin/appform" ] || exit 77
bin=$(cd "$bin" && pwd)
out=$(mktemp -d)
trap 'chmod -R u+w "$out"; rm -rf "$out"' EXIT
cd "$out" || exit 1
mkdir locked
chmod 555 locked
printf '[WOHQ]\nname = x\n' >short.conf
failed=0
line=$'Sorry, this board cannot take applications just now. Please call again later.\r'
# The caller's side is a file here: what a telnet client would show.
refused() {  # WHY_PATTERN ARGS...
  local want=$1 rc=0
  shift
  timeout 10 "$bin/appform" --telnet "$@" </dev/null >caller 2>log || rc=$?
  if [ "$rc" -ne 1 ] || [ "$(cat caller)" != "$line" ] || [ "$(wc -l <log)" -ne 1 ] || ! grep -q -- "$want" log; then
    echo "FAIL: appform --telnet $*: exit code $rc, the caller got: $(od -c caller | head -3), the log: $(cat log)"
    failed=1
  fi
}
refused '^appform: --dir missing: not a directory; the call is refused$' --dir missing
refused '^appform: short.conf: no setting \[WOHQ\] sysop' --dir . --boards short.conf
if [ "$(id -u)" -ne 0 ]; then  # root may write anywhere
  refused '^appform: --dir locked: applications cannot be saved there (Permission denied)' --dir locked
fi
# Outside a call, the same faults end appform with one line, nothing else.
rc=0
"$bin/appform" --boards short.conf </dev/null >stdout 2>log || rc=$?
[ "$rc" -eq 1 ] && [ ! -s stdout ] && [ "$(wc -l <log)" -eq 1 ] || { echo "FAIL: appform --boards short.conf: $rc, $(cat log)"; failed=1; }
[ "$failed" -eq 0 ] || exit 1
echo ok
