#!/bin/sh
# The real .scr under Wine: wine_saver.sh CASE SCR PROBE
#   screen     /s covers the screen and animates; game keys and mouse
#              movement keep it, another key closes it; a left click too
#   single     a second /s while one runs returns 0 at once
#   configure  /c shows the Japanese message box
#   preview    /p into a host window fills it and ends with it
#   change     /a ends with 0
#   resources  the .scr holds icon 2001 (one 32 x 32 image, 256 colours)
#              and a per-monitor DPI-aware manifest
case_name="$1"
SCR="$2"
JS_PROBE="$3"
JS_SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
. "$(dirname "$0")/wine_common.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/js-wine-saver.XXXXXX")"
trap 'stop_started; rm -rf "$work"' EXIT

saver_window() {
    probe window MERIDOVALE kjhkygk "${1:-20}"
}

expect_running() {
    if ! alive "$1"; then
        wait "$1" 2>/dev/null
        fail "$2: the saver ended (exit code $?)"
        return 1
    fi
    return 0
}

expect_exit_zero() {
    if [ "${3:-}" = key ]; then
        close_by_key "$1" kjhkygk x
    else
        wait_exit "$1" 10
    fi
    if [ -z "$exit_code" ]; then
        fail "$2: the saver is still running"
    elif [ "$exit_code" -ne 0 ]; then
        fail "$2: exit code $exit_code"
    fi
}

case "$case_name" in
screen)
    xdotool mousemove 200 150
    start_bg "$work/saver.log" "$SCR" /s
    pid=$last_pid
    info=$(saver_window)
    echo "$info"
    screen=$(echo "$info" | sed -n 's/^screen //p')
    echo "$info" | grep -qx "rect 0 0 ${screen% *} ${screen#* }" || fail "the window does not cover the screen ($screen)"
    echo "$info" | grep -qx 'topmost 1' || fail "the window is not topmost"
    echo "$info" | grep -qx 'visible 1' || fail "the window is not visible"
    sleep 1
    pixels=$(probe pixels MERIDOVALE kjhkygk)
    echo "$pixels"
    lit=$(echo "$pixels" | sed -n 's/^lit //p')
    changed=$(echo "$pixels" | sed -n 's/^changed //p')
    [ "${lit:-0}" -gt 0 ] || fail "nothing of the scene is drawn"
    [ "${changed:-0}" -gt 0 ] || fail "the scene does not move"

    note "game keys and mouse movement keep the saver"
    key_to kjhkygk a Left Up Right Down shift ctrl shift+Left ctrl+Up
    xdotool mousemove 400 300
    sleep 1
    expect_running "$pid" "after game keys" || finish

    note "another key closes it"
    expect_exit_zero "$pid" "key x" key

    note "a left click closes it"
    start_bg "$work/saver2.log" "$SCR" /s
    pid=$last_pid
    saver_window >/dev/null
    sleep 1
    tries=0
    exit_code=""
    while [ $tries -lt 3 ] && [ -z "$exit_code" ]; do
        xdotool mousemove 300 300 click 1
        wait_exit "$pid" 5
        tries=$((tries + 1))
    done
    [ "$exit_code" = 0 ] || fail "left click: exit code '$exit_code'"
    ;;
single)
    start_bg "$work/saver.log" "$SCR" /s
    pid=$last_pid
    saver_window >/dev/null || fail "no saver window"
    start_bg "$work/second.log" "$SCR" /s
    second=$last_pid
    wait_exit "$second" 15
    [ "$exit_code" = 0 ] || fail "the second start did not return 0 at once (exit '$exit_code')"
    expect_running "$pid" "after the second start"
    expect_exit_zero "$pid" "key x" key
    ;;
configure)
    start_bg "$work/config.log" "$SCR" /c
    pid=$last_pid
    text=$(probe text "設定" 20)
    echo "$text"
    echo "$text" | grep -qx 'caption: 設定' || fail "no box with the caption 設定"
    echo "$text" | grep -qx 'static: そんなものないよ!!' || fail "the box does not say そんなものないよ!!"
    close_by_key "$pid" "設定" Return
    [ "$exit_code" = 0 ] || fail "the box closed: exit code '$exit_code'"
    ;;
preview)
    start_bg "$work/host.log" "$JS_PROBE" host 160 120 'Z:'"$(echo "$work/stop" | tr / '\\')" 60
    hostpid=$last_pid
    i=0
    while ! grep -q '^host [0-9]' "$work/host.log" && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    host=$(sed -n 's/^host \([0-9]*\).*/\1/p' "$work/host.log" | head -n 1)
    [ -n "$host" ] || { fail "no host window"; finish; }
    start_bg "$work/preview.log" "$SCR" /p "$host"
    pid=$last_pid
    i=0
    while ! grep -q '^child 160 120' "$work/host.log" && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    tr -d '\r' <"$work/host.log" | grep -q '^child 160 120' || fail "no child of the host's size: $(tail -n 1 "$work/host.log")"
    expect_running "$pid" "preview"
    touch "$work/stop"
    wait_exit "$hostpid" 10
    grep -q 'host gone' "$work/host.log" || fail "the host did not go"
    expect_exit_zero "$pid" "the host went"
    ;;
change)
    start_bg "$work/change.log" "$SCR" /a
    pid=$last_pid
    expect_exit_zero "$pid" "/a"
    start_bg "$work/change2.log" "$SCR" /a 1234
    expect_exit_zero "$last_pid" "/a 1234"
    ;;
resources)
    winpath="Z:$(echo "$SCR" | tr / '\\')"
    res=$(probe resources "$winpath")
    echo "$res"
    echo "$res" | grep -qx 'icon-group 2001 images 1' || fail "icon group 2001 does not hold exactly one image"
    echo "$res" | grep -qx 'icon 32 32 8 256' || fail "the icon is not 32 x 32 with 256 colours"
    echo "$res" | grep -qx 'loads 32 32' || fail "the icon does not load as a 32 x 32 icon"
    echo "$res" | grep -q '<dpiAware[^>]*>true/pm</dpiAware>' || fail "the manifest does not declare dpiAware true/pm"
    echo "$res" | grep -q '<dpiAwareness[^>]*>PerMonitorV2,PerMonitor</dpiAwareness>' ||
        fail "the manifest does not declare dpiAwareness PerMonitorV2,PerMonitor"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
finish
