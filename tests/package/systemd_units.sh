#!/usr/bin/env bash
# The telnet service's systemd units: they pass systemd-analyze verify, the
# service's sandbox scores 2.0 or below in systemd-analyze security, a burst
# of connections cannot stop the socket, and the installed service runs the
# appform of the install's own prefix.
#   systemd_units.sh TEST_UNITS_DIR BUILD_DIR
set -euo pipefail
test_dir=$1
build=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "systemd_units: $*"; exit 1; }

# The units with the built appform; the template and an instance of it, as
# the socket starts one per caller.
mkdir "$work/test"
cp "$test_dir/appform-telnet.socket" "$test_dir/appform-telnet@.service" "$work/test/"
cp "$test_dir/appform-telnet@.service" "$work/test/appform-telnet@1.service"
(cd "$work/test" && systemd-analyze verify --man=no appform-telnet.socket appform-telnet@.service appform-telnet@1.service)

socket=$work/test/appform-telnet.socket
service=$work/test/appform-telnet@.service
for key in Accept=yes MaxConnections=200 MaxConnectionsPerSource=4 TriggerLimitIntervalSec=0; do
  grep -qx "$key" "$socket" || fail "the socket lacks $key"
done
for key in DynamicUser=yes StateDirectory=appform NoNewPrivileges=yes ProtectSystem=strict CapabilityBoundingSet= \
           RestrictAddressFamilies=none 'SystemCallFilter=@system-service' 'SystemCallFilter=~@privileged @resources'; do
  grep -qx -- "$key" "$service" || fail "the service lacks $key"
done
grep -q '^CPUQuota=[0-9]*%$' "$service" || fail "the service has no CPUQuota"
# StateDirectory= makes the DOS directory writable under ProtectSystem=strict.
! grep -q '^ReadWritePaths=' "$service" || fail "ReadWritePaths= repeats what StateDirectory= gives"

# The sandbox's exposure, as systemd-analyze security rates it (0.0 best, 10 worst).
(cd "$work/test" && systemd-analyze security --offline=yes --no-pager ./appform-telnet@1.service) >"$work/security" 2>&1 ||
  fail "systemd-analyze security failed: $(tail -3 "$work/security")"
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' "$work/security")
[ -n "$score" ] || fail "no exposure level in: $(tail -3 "$work/security")"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure level $score is above 2.0"

# Installed with a prefix of its own, the service names that prefix's appform,
# and verify finds it there.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
units=$prefix/lib/systemd/system
exec_start=$(sed -n 's/^ExecStart=//p' "$units/appform-telnet@.service")
[ "$exec_start" = "$prefix/bin/appform --telnet --dir /var/lib/appform --boards $prefix/etc/kelvast/boards.conf" ] ||
  fail "installed ExecStart is $exec_start"
[ -x "$prefix/bin/appform" ] || fail "$prefix/bin/appform is not there"
cp "$units/appform-telnet@.service" "$units/appform-telnet@1.service"
(cd "$units" && systemd-analyze verify --man=no appform-telnet.socket appform-telnet@1.service)
echo "systemd_units: ok, exposure level $score"
