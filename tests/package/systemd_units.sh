#!/usr/bin/env bash
# The telnet service's systemd units pass systemd-analyze verify (with the
# built appform in ExecStart), and the units to install name the installed one.
#   systemd_units.sh TEST_UNITS_DIR INSTALL_UNITS_DIR
set -euo pipefail
test_dir=$1
install_dir=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$test_dir/appform-telnet.socket" "$test_dir/appform-telnet@.service" "$work/"
# The template and an instance of it, as the socket starts one per caller.
cp "$test_dir/appform-telnet@.service" "$work/appform-telnet@1.service"
cd "$work"
systemd-analyze verify --man=no appform-telnet.socket appform-telnet@.service appform-telnet@1.service
grep -q '^ExecStart=/.*/bin/appform --telnet --dir /var/lib/appform --boards /.*/kelvast/boards.conf$' "$install_dir/appform-telnet@.service"
grep -q '^Accept=yes$' "$test_dir/appform-telnet.socket"
grep -q '^MaxConnections=' "$test_dir/appform-telnet.socket"
grep -q '^MaxConnectionsPerSource=' "$test_dir/appform-telnet.socket"
for key in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/var/lib/appform; do
  grep -qx "$key" "$install_dir/appform-telnet@.service" || { echo "missing $key"; exit 1; }
done
echo ok
