#!/bin/sh
# The password check of the real .scr under Wine reporting the 95 family:
# wine_password.sh CASE SCR PROBE CPL
#   refuse-accept  protection on: a refusal keeps the saver (cursor hidden,
#                  back at its start), an acceptance closes it; planted
#                  copies beside the saver and in the current directory are
#                  never loaded
#   off            protection off: no provider is loaded, the saver closes
#   no-provider    protection on, only a planted copy in the current
#                  directory: the saver closes without loading it
#   nt             the NT family never asks, whatever the setting
# Every change to the prefix is undone when the test ends.
case_name="$1"
SCR="$2"
JS_PROBE="$3"
CPL="$4"
JS_SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
. "$(dirname "$0")/wine_common.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/js-wine-password.XXXXXX")"
system_cpl="$WINEPREFIX/drive_c/windows/system32/PASSWORD.CPL"
desktop='HKCU\Control Panel\desktop'
saver95="$work/jitterstrike95.scr"
appdefaults='HKCU\Software\Wine\AppDefaults\jitterstrike95.scr'

# The setting as it was, to put back: "TYPE DATA", or nothing.
before=$("$WINE_RUN" reg query "$desktop" /v ScreenSaveUsePassword 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ScreenSaveUsePassword  *\(REG_[A-Z_]*\)  *\(.*\)$/\1 \2/p')

cleanup() {
    stop_started
    rm -f "$system_cpl"
    wine_reg delete "$appdefaults" /f
    if [ -n "$before" ]; then
        wine_reg add "$desktop" /v ScreenSaveUsePassword /t "${before%% *}" /d "${before#* }" /f
    else
        wine_reg delete "$desktop" /v ScreenSaveUsePassword /f
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The 95 family for this copy of the saver only.
cp "$SCR" "$saver95"
cp "$CPL" "$work/PASSWORD.CPL"  # planted beside the saver
mkdir -p "$work/cwd"
cp "$CPL" "$work/cwd/PASSWORD.CPL"  # planted in the current directory
wine_reg add "$appdefaults" /v Version /d win98 /f

export JS_PASSWORD_LOG="$work/calls.log"
export JS_PASSWORD_ANSWER="$work/answer"
: >"$JS_PASSWORD_LOG"

protection_on() {
    wine_reg add "$desktop" /v ScreenSaveUsePassword /t REG_DWORD /d 1 /f
}

start_saver() {
    (cd "$work/cwd" && exec "$WINE_RUN" "$1" /s >"$work/saver.log" 2>&1) &
    pid=$!
    started_pids="$started_pids $pid"
    probe window MERIDOVALE kjhkygk 20 >/dev/null || fail "no saver window"
    sleep 1
}

calls() {
    tr -d '\r' <"$JS_PASSWORD_LOG"
}

verify_count() {
    calls | grep -c '^verify '
}

# ask_by_key N: types x until the provider has been asked N times.
ask_by_key() {
    tries=0
    while [ $tries -lt 3 ] && [ "$(verify_count)" -lt "$1" ]; do
        key_to kjhkygk x
        i=0
        while [ "$(verify_count)" -lt "$1" ] && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        tries=$((tries + 1))
    done
}

expect_no_calls() {
    if [ -s "$JS_PASSWORD_LOG" ]; then
        fail "$1: a provider was loaded: $(calls)"
    fi
}

case "$case_name" in
refuse-accept)
    cp "$CPL" "$system_cpl"
    protection_on
    echo 0 >"$JS_PASSWORD_ANSWER"
    xdotool mousemove 240 180
    start_saver "$saver95"
    xdotool mousemove 500 400
    sleep 0.5
    ask_by_key 1
    sleep 1
    if ! alive "$pid"; then
        fail "a refused password closed the saver"
        finish
    fi
    where=$(xdotool getmouselocation 2>/dev/null | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1,\2/')
    [ "$where" = "240,180" ] || fail "the cursor is at $where, not back at 240,180"
    pixels=$(probe pixels MERIDOVALE kjhkygk)
    echo "$pixels" | grep -q '^changed [1-9]' || fail "the scene stopped after the refusal"

    echo 1 >"$JS_PASSWORD_ANSWER"
    ask_by_key 2
    wait_exit "$pid" 10
    [ "$exit_code" = 0 ] || fail "an accepted password did not close the saver with 0 (exit '$exit_code')"
    calls
    verifies=$(verify_count)
    [ "$verifies" -eq 2 ] || fail "the provider was asked $verifies times, not twice"
    # Shown (0) while asking, both times: the second proves the refusal hid
    # the cursor again, or the count would have been 1.
    calls | grep '^verify ' | grep -v 'cursor=0 ' >/dev/null && fail "the cursor count while asking was not 0"
    calls | grep '^verify ' | grep -v 'window=1 class=MERIDOVALE' >/dev/null && fail "the provider did not get the saver window"
    calls | grep -iv 'C:\\windows\\system32\\PASSWORD.CPL' >/dev/null && fail "a planted copy was loaded"
    ;;
off)
    cp "$CPL" "$system_cpl"
    wine_reg delete "$desktop" /v ScreenSaveUsePassword /f
    start_saver "$saver95"
    close_by_key "$pid" kjhkygk x
    [ "$exit_code" = 0 ] || fail "without the setting the saver did not close with 0 (exit '$exit_code')"
    expect_no_calls "protection off"
    ;;
no-provider)
    # Only the copy in the current directory this time: a bare name would
    # find it once nothing is beside the saver.
    rm -f "$work/PASSWORD.CPL"
    protection_on
    echo 0 >"$JS_PASSWORD_ANSWER"
    start_saver "$saver95"
    close_by_key "$pid" kjhkygk x
    [ "$exit_code" = 0 ] || fail "without a system provider the saver did not close with 0 (exit '$exit_code')"
    expect_no_calls "no system provider"
    ;;
nt)
    cp "$CPL" "$system_cpl"
    protection_on
    echo 0 >"$JS_PASSWORD_ANSWER"
    cp "$SCR" "$work/jitterstrike.scr"
    start_saver "$work/jitterstrike.scr"
    close_by_key "$pid" kjhkygk x
    [ "$exit_code" = 0 ] || fail "the NT family did not close at once with 0 (exit '$exit_code')"
    expect_no_calls "NT family"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
