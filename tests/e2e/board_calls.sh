#!/usr/bin/env bash
# appform on a board: the telnet service behind systemd-socket-activate on a
# loopback port and the door on a drop file's socket, driven by scripted
# callers (board_calls.py).
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/proc.sh"
require_tools python3 systemd-socket-activate systemd-analyze strace
[ -x "$bin/appform" ] && [ -x "$bin/kelvast-record" ] || exit 77
exec python3 "$here/board_calls.py" "$bin"
