#!/bin/sh
# Hostile arguments for the real .scr under Wine:
#   robust_wine_args.sh SCR PROBE
# A /p that names no window (none, 0, a stale one, one that wraps to 0,
# -1, a thousand digits, bytes above ASCII, a long tail) ends with exit code
# 0 at once; one that names a window of another process, also by a number
# that wraps modulo 2^32 to it, runs the preview until that window goes.
SCR="$1"
JS_PROBE="$2"
JS_SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
. "$(dirname "$0")/wine_common.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/js-wine-args.XXXXXX")"
trap 'stop_started; rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { echo "$(now) $1" | awk '{ printf "%.2f", $1 - $2 }'; }

# host NAME: a window of another process; sets $host and $hostpid.
make_host() {
    rm -f "$work/stop-$1"
    start_bg "$work/host-$1.log" "$JS_PROBE" host 160 120 'Z:'"$(echo "$work/stop-$1" | tr / '\\')" 60
    hostpid=$last_pid
    i=0
    while ! grep -q '^host [0-9]' "$work/host-$1.log" && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    host=$(tr -d '\r' <"$work/host-$1.log" | sed -n 's/^host \([0-9]*\).*/\1/p' | head -n 1)
    [ -n "$host" ] || fail "no host window for $1"
}

stop_host() {
    touch "$work/stop-$1"
    wait_exit "$hostpid" 10
}

# cannot_run NAME ARGS...: ends with 0 without running.
cannot_run() {
    name="$1"
    shift
    start=$(now)
    start_bg "$work/run.log" "$SCR" "$@"
    wait_exit "$last_pid" 15
    took=$(elapsed "$start")
    if [ -z "$exit_code" ]; then
        fail "$name: still running after 15 s"
        kill "$last_pid" 2>/dev/null
    elif [ "$exit_code" -ne 0 ]; then
        fail "$name: exit code $exit_code"
        sed 's/^/    /' "$work/run.log" >&2
    else
        note "$name: exit code 0 after $took s"
    fi
}

# runs_preview NAME HANDLE: the preview fills the host and ends with it.
runs_preview() {
    start_bg "$work/preview.log" "$SCR" /p "$2"
    pid=$last_pid
    i=0
    while ! tr -d '\r' <"$work/host-$1.log" | grep -q '^child 160 120' && [ $i -lt 150 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    tr -d '\r' <"$work/host-$1.log" | grep -q '^child 160 120' || fail "$1: no preview inside the host ($2)"
    alive "$pid" || fail "$1: the preview ended by itself"
    stop_host "$1"
    wait_exit "$pid" 10
    if [ -z "$exit_code" ]; then
        fail "$1: the preview outlived its host"
    elif [ "$exit_code" -ne 0 ]; then
        fail "$1: exit code $exit_code"
    else
        note "$1: ran inside the host and ended with it, exit code 0"
    fi
}

thousand=$(printf '%01000d' 9 | tr 0 9)
long=$(printf '%030000d' 7)

make_host stale
stale=$host
stop_host stale

cannot_run "/p with no number" /p
# An argument with a blank in it reaches the program in double quotes, which
# makes it no switch at all; an empty one gives /p "".
cannot_run "/p and an empty argument" /p ""
cannot_run "/p 0" /p 0
cannot_run "/p with a stale window ($stale)" /p "$stale"
cannot_run "/p 4294967296" /p 4294967296
cannot_run "/p -1" /p -1
cannot_run "/p with a thousand digits" /p "$thousand"
cannot_run "/p with bytes above ASCII" "$(printf '/p:\377\376\200')"
cannot_run "/p with a tail of 30000 digits" "/p$long"

make_host other
runs_preview other "$host"
make_host wrapped
runs_preview wrapped "$((host + 4294967296))"
make_host negative
runs_preview negative "-$((4294967296 - host))"

finish
