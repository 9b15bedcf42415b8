#!/bin/sh
# The Windows installer under Wine, in a prefix of the test's own:
# installer_test.sh SETUP SCR PROBE VERSION
#   - a silent install puts the .scr into C:\windows\system32, makes it the
#     user's saver (SCRNSAVE.EXE, ScreenSaveActive) and lists an uninstaller
#     among the programs; the installed copy runs: /s draws and Escape
#     closes it with 0; its string 1 and version resource read back
#   - a second install over the first, then a silent uninstall: the file,
#     the listing and the uninstaller are gone and the saver set before
#     the first install is back
#   - no saver before: after the uninstall there is none again
#   - a saver the user chose after the install stays after the uninstall;
#     one chosen between two installs is what the uninstall gives back
#   - saving switched off since the install stays off
#   - each value comes back with its registry type (REG_EXPAND_SZ, REG_DWORD)
#   - our file named by its short name, or a copy of ours put there by hand
#     before the install, counts as ours
SETUP="$1"
SCR="$2"
JS_PROBE="$3"
VERSION="$4"
JS_SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
. "$JS_SOURCE_DIR/tests/scripts/wine_common.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/js-installer.XXXXXX")"
trap 'stop_started; rm -rf "$work"' EXIT

DESKTOP='HKCU\Control Panel\Desktop'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Jitterstrike'
INSTALLED='C:\windows\system32\jitterstrike.scr'
EARLIER='C:\windows\system32\earlier.scr'
system32="$WINEPREFIX/drive_c/windows/system32"
uninstaller="$WINEPREFIX/drive_c/Program Files/Jitterstrike/uninstall.exe"

# reg_value KEY NAME: the value's data, or "<none>" when there is no value.
reg_value() {
    "$WINE_RUN" reg query "$1" /v "$2" >"$work/reg.out" 2>/dev/null </dev/null || { echo "<none>"; return; }
    tr -d '\r' <"$work/reg.out" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | head -n 1
}

# reg_type KEY NAME: the value's type (REG_SZ, REG_DWORD, ...), or "<none>".
reg_type() {
    "$WINE_RUN" reg query "$1" /v "$2" >"$work/reg.out" 2>/dev/null </dev/null || { echo "<none>"; return; }
    tr -d '\r' <"$work/reg.out" | sed -n "s/^ *$2 *\(REG_[A-Z_]*\).*/\1/p" | head -n 1
}

expect_value() {
    got="$(reg_value "$1" "$2")"
    [ "$got" = "$3" ] || fail "$4: $2 is '$got', expected '$3'"
}

set_value() {
    if [ "$2" = "<none>" ]; then
        wine_reg delete "$DESKTOP" /v "$1" /f
    else
        wine_reg add "$DESKTOP" /v "$1" /d "$2" /f
    fi
}

run_setup() {
    "$WINE_RUN" "$SETUP" /S >"$work/setup.log" 2>&1 </dev/null
    code=$?
    [ "$code" = 0 ] || fail "$1: the installer ended with $code"
}

# An NSIS uninstaller starts a copy of itself from the temporary folder and
# returns at once: the uninstall has finished when the copy has ended, that
# is when no program of the prefix runs but Wine's own (the copy is made
# before the first one ends).
uninstall() {
    # The command as the system would run it: a quoted program and /S.
    quiet="$(reg_value "$UNINSTALL_KEY" QuietUninstallString)"
    program="$(echo "$quiet" | sed -n 's/^"\(.*\)" *\/S$/\1/p')"
    [ -n "$program" ] || { fail "$1: QuietUninstallString is '$quiet'"; return; }
    "$WINE_RUN" "$program" /S >"$work/uninstall.log" 2>&1 </dev/null
    code=$?
    [ "$code" = 0 ] || fail "$1: the uninstaller ended with $code"
    wait_for_wine_programs 120 || fail "$1: the uninstaller's processes did not end"
}

expect_uninstalled() {
    [ ! -e "$system32/jitterstrike.scr" ] || fail "$1: jitterstrike.scr is still in system32"
    [ ! -e "$uninstaller" ] || fail "$1: the uninstaller is still there"
    [ "$(reg_value "$UNINSTALL_KEY" DisplayName)" = "<none>" ] || fail "$1: the program is still listed"
    "$WINE_RUN" uninstaller --list >"$work/list.out" 2>/dev/null </dev/null
    ! grep -q Jitterstrike "$work/list.out" || fail "$1: the list of programs still shows Jitterstrike"
}

# A known start, whatever an earlier run left in the prefix.
if [ -e "$uninstaller" ]; then
    "$WINE_RUN" "$uninstaller" /S "_?=C:\\Program Files\\Jitterstrike" >/dev/null 2>&1 </dev/null
fi
rm -f "$system32/jitterstrike.scr" "$uninstaller"
wine_reg delete "$UNINSTALL_KEY" /f
wine_reg delete 'HKCU\Software\Jitterstrike' /f

note "an earlier saver, then a silent install"
set_value SCRNSAVE.EXE "$EARLIER"
set_value ScreenSaveActive 0
run_setup "first install"
[ -f "$system32/jitterstrike.scr" ] || fail "no jitterstrike.scr in system32"
cmp -s "$SCR" "$system32/jitterstrike.scr" || fail "the installed .scr is not the one built"
expect_value "$DESKTOP" SCRNSAVE.EXE "$INSTALLED" "after the install"
expect_value "$DESKTOP" ScreenSaveActive 1 "after the install"
expect_value "$UNINSTALL_KEY" DisplayName Jitterstrike "the listing"
expect_value "$UNINSTALL_KEY" DisplayVersion "$VERSION" "the listing"
[ -f "$uninstaller" ] || fail "no uninstaller in Program Files"
"$WINE_RUN" uninstaller --list >"$work/list.out" 2>/dev/null </dev/null
tr -d '\r' <"$work/list.out" >"$work/list.txt"
cat "$work/list.txt"
grep -q '|||Jitterstrike$' "$work/list.txt" || fail "the list of programs does not show Jitterstrike"

note "the installed file's name and version"
probe version "$INSTALLED" >"$work/version.out"
cat "$work/version.out"
grep -qx 'string 1 Jitterstrike' "$work/version.out" || fail "string 1 is not Jitterstrike"
grep -qx "fileversion $VERSION.0" "$work/version.out" || fail "the file version is not $VERSION.0"
grep -qx "productversion $VERSION.0" "$work/version.out" || fail "the product version is not $VERSION.0"
grep -qx "ProductVersion $VERSION" "$work/version.out" || fail "the ProductVersion string is not $VERSION"
grep -qx "FileVersion $VERSION" "$work/version.out" || fail "the FileVersion string is not $VERSION"
probe version "Z:$(echo "$SETUP" | tr / '\\')" >"$work/setup-version.out"
grep -qx "ProductVersion $VERSION" "$work/setup-version.out" || fail "the installer's ProductVersion is not $VERSION"

note "the installed copy runs"
start_bg "$work/saver.log" "$INSTALLED" /s
pid=$last_pid
info="$(probe window MERIDOVALE kjhkygk 20)"
echo "$info"
echo "$info" | grep -qx 'visible 1' || fail "the installed saver shows no window"
echo "$info" | grep -qx 'topmost 1' || fail "the installed saver's window is not topmost"
pixels="$(probe pixels MERIDOVALE kjhkygk)"
echo "$pixels"
[ "$(echo "$pixels" | sed -n 's/^lit //p')" -gt 0 ] 2>/dev/null || fail "the installed saver draws nothing"
[ "$(echo "$pixels" | sed -n 's/^changed //p')" -gt 0 ] 2>/dev/null || fail "the installed saver's scene stands still"
close_by_key "$pid" kjhkygk Escape
[ "$exit_code" = 0 ] || fail "Escape: the installed saver ended with '$exit_code'"

note "installed again over itself, then a silent uninstall"
run_setup "second install"
uninstall "uninstall"
expect_uninstalled "uninstall"
expect_value "$DESKTOP" SCRNSAVE.EXE "$EARLIER" "after the uninstall"
expect_value "$DESKTOP" ScreenSaveActive 0 "after the uninstall"

note "no saver before: none after"
set_value SCRNSAVE.EXE "<none>"
set_value ScreenSaveActive "<none>"
run_setup "install without a saver"
expect_value "$DESKTOP" SCRNSAVE.EXE "$INSTALLED" "after the install"
uninstall "uninstall without a saver"
expect_uninstalled "uninstall without a saver"
expect_value "$DESKTOP" SCRNSAVE.EXE "<none>" "after the uninstall without a saver"
expect_value "$DESKTOP" ScreenSaveActive "<none>" "after the uninstall without a saver"

note "a saver chosen after the install stays"
set_value SCRNSAVE.EXE "$EARLIER"
run_setup "install before a new choice"
set_value SCRNSAVE.EXE 'C:\windows\system32\chosen.scr'
uninstall "uninstall after a new choice"
expect_uninstalled "uninstall after a new choice"
expect_value "$DESKTOP" SCRNSAVE.EXE 'C:\windows\system32\chosen.scr' "after the uninstall"

note "a saver chosen between two installs is what the uninstall gives back"
set_value SCRNSAVE.EXE "$EARLIER"
run_setup "install before a choice"
set_value SCRNSAVE.EXE 'C:\windows\system32\between.scr'
run_setup "install after a choice"
uninstall "uninstall after two installs"
expect_value "$DESKTOP" SCRNSAVE.EXE 'C:\windows\system32\between.scr' "after two installs with a choice between"

note "saving switched off since the install stays off"
set_value SCRNSAVE.EXE "$EARLIER"
set_value ScreenSaveActive 1
run_setup "install with saving on"
set_value ScreenSaveActive 0
uninstall "uninstall with saving switched off"
expect_value "$DESKTOP" ScreenSaveActive 0 "after the uninstall with saving switched off since"
expect_value "$DESKTOP" SCRNSAVE.EXE "$EARLIER" "after the uninstall with saving switched off since"

note "each value comes back with its type"
wine_reg add "$DESKTOP" /v SCRNSAVE.EXE /t REG_EXPAND_SZ /d '%SystemRoot%\system32\earlier.scr' /f
wine_reg add "$DESKTOP" /v ScreenSaveActive /t REG_DWORD /d 0 /f
run_setup "install over typed values"
uninstall "uninstall over typed values"
[ "$(reg_type "$DESKTOP" SCRNSAVE.EXE)" = REG_EXPAND_SZ ] || fail "SCRNSAVE.EXE came back as $(reg_type "$DESKTOP" SCRNSAVE.EXE)"
expect_value "$DESKTOP" SCRNSAVE.EXE '%SystemRoot%\system32\earlier.scr' "after typed values"
[ "$(reg_type "$DESKTOP" ScreenSaveActive)" = REG_DWORD ] || fail "ScreenSaveActive came back as $(reg_type "$DESKTOP" ScreenSaveActive)"
expect_value "$DESKTOP" ScreenSaveActive 0x0 "after typed values"

note "our file in another spelling is still ours"
set_value SCRNSAVE.EXE "$EARLIER"
set_value ScreenSaveActive 0
run_setup "install before the short name"
short="$("$WINE_RUN" winepath -s "$INSTALLED" </dev/null 2>/dev/null | tr -d '\r')"
[ -n "$short" ] && [ "$short" != "$INSTALLED" ] || fail "no short name for $INSTALLED ('$short')"
set_value SCRNSAVE.EXE "$short"
uninstall "uninstall with the short name"
expect_uninstalled "uninstall with the short name"
expect_value "$DESKTOP" SCRNSAVE.EXE "$EARLIER" "after the uninstall with the short name ($short)"
expect_value "$DESKTOP" ScreenSaveActive 0 "after the uninstall with the short name"

note "a copy of ours put in the system folder by hand, then an install and an uninstall"
cp "$SCR" "$system32/jitterstrike.scr"
set_value SCRNSAVE.EXE 'C:\WINDOWS\System32\JitterStrike.scr'
run_setup "install over a copy put there by hand"
uninstall "uninstall over a copy put there by hand"
expect_uninstalled "uninstall over a copy put there by hand"
expect_value "$DESKTOP" SCRNSAVE.EXE "<none>" "after an install over a copy put there by hand"

note "an install over one that kept the earlier, strings-only record"
STATE='HKCU\Software\Jitterstrike'
cp "$SCR" "$system32/jitterstrike.scr"
set_value SCRNSAVE.EXE "$INSTALLED"
set_value ScreenSaveActive 1
wine_reg add "$STATE" /v Recorded /d 1 /f
wine_reg add "$STATE" /v HadSaver /d 1 /f
wine_reg add "$STATE" /v PreviousSaver /d "$EARLIER" /f
wine_reg add "$STATE" /v HadActive /d 1 /f
wine_reg add "$STATE" /v PreviousActive /d 0 /f
run_setup "install over an earlier record"
uninstall "uninstall after an earlier record"
expect_value "$DESKTOP" SCRNSAVE.EXE "$EARLIER" "after an install over an earlier record"
expect_value "$DESKTOP" ScreenSaveActive 0 "after an install over an earlier record"

finish
