#!/bin/sh
# leftovers_test.sh: tests/scripts/leftovers tells a command that left a
# file in /tmp or in the source tree from one that left nothing, and
# passes the command's own exit status on.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
probe="$top/tests/.leftovers-probe"
fail() { echo "FAIL: $*"; rm -f "$probe"; exit 1; }
check() { # WANTED-STATUS COMMAND: leftovers' status for that command
    wanted="$1"; shift
    "$here/leftovers" sh -c "$*" >"$top/build/.leftovers-test.out" 2>&1
    got=$?
    cat "$top/build/.leftovers-test.out"; rm -f "$top/build/.leftovers-test.out"
    [ "$got" = "$wanted" ] || fail "leftovers gave $got, not $wanted, for: $*"
}
check 0 "true"
check 3 "exit 3"
check 0 "d=\$(mktemp -d); rm -r \"\$d\""
check 1 "mktemp -d /tmp/wine-XXXXXX >/dev/null"
check 1 "touch /tmp/mldbm-elf-probe"
check 1 "touch '$probe'"
rm -f "$probe"
check 1 "mkdir -p '$top/tests/.leftovers-probe-dir/__pycache__' && touch '$top/tests/.leftovers-probe-dir/__pycache__/x.pyc'"
rm -rf "$top/tests/.leftovers-probe-dir"
echo PASS
