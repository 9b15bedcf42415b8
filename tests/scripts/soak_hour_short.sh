#!/bin/sh
# soak_hour_short.sh BUILD_DIR: scripts/soak-hour for 12 s. Too short to
# judge memory, so it must say so, with the time it really ran, and end
# with 2; the frame intervals are measured and printed.
set -u
top="$(cd "$(dirname "$0")/../.." && pwd)"
out="$("$top/scripts/soak-hour" 12 "$1" 2>&1)"
code=$?
echo "$out"
fail() { echo "FAIL: $*"; exit 1; }
# Frame times on a shared machine are no test: a p99 over 40 ms (exit 1)
# counts only for what else the run says.
if [ "$code" = 1 ]; then
    echo "$out" | grep '^FAIL: ' | grep -vq '^FAIL: p99 of the frame intervals' && fail "soak-hour 12 failed"
elif [ "$code" != 2 ]; then
    fail "soak-hour 12 ended with $code, not 2"
fi
echo "$out" | grep -Eq "the run lasted 1[23] s, at least 300 s are needed" || fail "the length of the run is not 12 s"
echo "$out" | grep -q "intervals in ms: p50" || fail "no frame intervals"
rm -rf "$1"/soak.*
