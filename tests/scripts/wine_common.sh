# Shared helpers of the whole-program tests under Wine (sourced by the
# wine_*.sh scripts). Each test runs in the build tree's environment that
# scripts/testenv made; it stops only what it started, by process id.
set -u

: "${JS_TESTENV:?JS_TESTENV is not set}"
WINE_RUN="$JS_SOURCE_DIR/scripts/wine-run"
export WINEPREFIX="$JS_TESTENV/prefix"
export WINEDEBUG=-all
DISPLAY="$(cat "$JS_TESTENV/display")"
export DISPLAY
if [ -f "$JS_TESTENV/locale" ]; then
    LANG="$(cat "$JS_TESTENV/locale")"
    LC_ALL="$LANG"
    export LANG LC_ALL
fi

failures=0
started_pids=""

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

note() {
    printf -- '-- %s\n' "$*"
}

# start_bg OUTFILE PROGRAM ARGS...: runs a Windows program in the
# background; its pid goes to $last_pid.
start_bg() {
    out="$1"
    shift
    "$WINE_RUN" "$@" >"$out" 2>&1 &
    last_pid=$!
    started_pids="$started_pids $last_pid"
}

alive() {
    kill -0 "$1" 2>/dev/null
}

# wait_exit PID SECONDS: waits for the process to end; sets $exit_code
# (empty when it is still running).
wait_exit() {
    wpid="$1"
    limit=$(($2 * 10))
    i=0
    while alive "$wpid" && [ $i -lt $limit ]; do
        sleep 0.1
        i=$((i + 1))
    done
    exit_code=""
    if ! alive "$wpid"; then
        wait "$wpid" 2>/dev/null
        exit_code=$?
    fi
}

probe() {
    "$WINE_RUN" "$JS_PROBE" "$@" 2>/dev/null | tr -d '\r'
}

# The X window of a Wine top-level window, by its title.
x_window() {
    i=0
    while [ $i -lt 100 ]; do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

# key_to TITLE KEY...: gives the window the keyboard focus first (nothing
# else does under a bare Xvfb), then types.
key_to() {
    title="$1"
    shift
    id=$(x_window "$title") || {
        fail "no X window named $title"
        return 1
    }
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    sleep 0.2
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.1
    done
}

# close_by_key PID TITLE KEY: types KEY until the process ends (a key can
# be lost while Wine hands the focus over under load); sets $exit_code.
close_by_key() {
    tries=0
    exit_code=""
    while [ $tries -lt 3 ] && [ -z "$exit_code" ]; do
        key_to "$2" "$3"
        wait_exit "$1" 5
        tries=$((tries + 1))
    done
}

# Stops whatever this test started that is still running.
stop_started() {
    for p in $started_pids; do
        if alive "$p"; then
            kill "$p" 2>/dev/null
            sleep 0.5
            alive "$p" && kill -9 "$p" 2>/dev/null
        fi
    done
    started_pids=""
}

# wait_for_wine_programs SECONDS: waits until no Windows program of the
# prefix runs but Wine's own (those in C:\windows\system32: its services
# and its desktop); fails when one still runs after SECONDS.
wait_for_wine_programs() {
    python3 - "$WINEPREFIX" "$1" <<'PY'
import os
import sys
import time

wanted = b"WINEPREFIX=" + os.fsencode(sys.argv[1])
loaders = {b"wine", b"wine64", b"wine-preloader", b"wine64-preloader"}


def programs():
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(b"/proc/%s/exe" % pid.encode())) not in loaders:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue  # gone meanwhile
        # Until Wine has put the Windows command line in place, the loader
        # comes first.
        if args and os.path.basename(args[0]) in loaders:
            args = args[1:]
        if not args or not args[0].lower().startswith(b"c:\\windows\\system32\\"):
            found.append(pid)
    return found


end = time.monotonic() + float(sys.argv[2])
while programs():
    if time.monotonic() > end:
        sys.exit(1)
    time.sleep(0.05)
PY
}

wine_reg() {
    "$WINE_RUN" reg "$@" >/dev/null 2>&1
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
