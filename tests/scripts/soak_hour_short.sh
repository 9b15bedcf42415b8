#!/bin/sh
# soak_hour_short.sh BUILD_DIR: scripts/soak-hour for 12 s. Too short to
# judge memory, so it must say so, with the time it really ran, and end
# with 2; the frame intervals are judged.
set -u
top="$(cd "$(dirname "$0")/../.." && pwd)"
out="$("$top/scripts/soak-hour" 12 "$1" 2>&1)"
code=$?
echo "$out"
fail() { echo "FAIL: $*"; exit 1; }
[ "$code" = 2 ] || fail "soak-hour 12 ended with $code, not 2"
echo "$out" | grep -Eq "the run lasted 1[23] s, at least 300 s are needed" || fail "the length of the run is not 12 s"
echo "$out" | grep -q "intervals in ms: p50" || fail "no frame intervals"
rm -rf "$1"/soak.*
