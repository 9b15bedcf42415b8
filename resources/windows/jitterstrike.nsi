; The Windows installer: jitterstrike-setup.exe, made by scripts/package
; with makensis -DJS_VERSION=x.y.z -DJS_SCR=path/to/jitterstrike.scr
; -DJS_OUTFILE=path/to/jitterstrike-setup.exe.
;
; It puts jitterstrike.scr into the system folder, where the display
; settings list savers, makes it the current user's saver, and registers an
; uninstaller in the list of programs. The uninstaller removes the file and
; gives the user back the saver that was set before. /S runs either silently.

!ifndef JS_VERSION | JS_SCR | JS_OUTFILE
    !error "makensis needs -DJS_VERSION=..., -DJS_SCR=... and -DJS_OUTFILE=..."
!endif

; A 64-bit installer: the saver is a 64-bit program, and a 64-bit
; installer's $SYSDIR is the real 64-bit system folder, where a 32-bit one
; would be redirected to SysWOW64 and would have to turn the redirection
; off around every file operation.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh

!define JS_NAME "Jitterstrike"
!define JS_FILE "jitterstrike.scr"
!define JS_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Jitterstrike"
; Per user, as the setting it remembers: the saver chosen before ours.
!define JS_STATE_KEY "Software\Jitterstrike"
!define JS_DESKTOP_KEY "Control Panel\Desktop"

Name "${JS_NAME} ${JS_VERSION}"
OutFile "${JS_OUTFILE}"
InstallDir "$PROGRAMFILES64\${JS_NAME}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${JS_VERSION}.0"
VIFileVersion "${JS_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${JS_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${JS_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${JS_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${JS_NAME} ${JS_VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 jitterstrike developers; MIT licence"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Tells the session and running programs that the saver was switched on
; or off (SPI_SETSCREENSAVEACTIVE with SPIF_SENDCHANGE). The registry is
; written by the script itself, so that a value that was absent before can
; be absent again.
!macro JS_ANNOUNCE_ACTIVE ACTIVE
    System::Call 'user32::SystemParametersInfoW(i 17, i ${ACTIVE}, p 0, i 2)'
!macroend

; JS_REMEMBER VALUE NAME: keeps the desktop value VALUE (or that there was
; none) as HadNAME and PreviousNAME.
!macro JS_REMEMBER VALUE NAME
    ClearErrors
    ReadRegStr $1 HKCU "${JS_DESKTOP_KEY}" "${VALUE}"
    ${If} ${Errors}
        WriteRegStr HKCU "${JS_STATE_KEY}" "Had${NAME}" "0"
    ${Else}
        WriteRegStr HKCU "${JS_STATE_KEY}" "Had${NAME}" "1"
        WriteRegStr HKCU "${JS_STATE_KEY}" "Previous${NAME}" "$1"
    ${EndIf}
!macroend

; JS_GIVE_BACK VALUE NAME: sets the desktop value VALUE back to what
; JS_REMEMBER kept, or removes it when there was none.
!macro JS_GIVE_BACK VALUE NAME
    ReadRegStr $1 HKCU "${JS_STATE_KEY}" "Had${NAME}"
    ${If} $1 == "1"
        ReadRegStr $1 HKCU "${JS_STATE_KEY}" "Previous${NAME}"
        WriteRegStr HKCU "${JS_DESKTOP_KEY}" "${VALUE}" "$1"
    ${Else}
        DeleteRegValue HKCU "${JS_DESKTOP_KEY}" "${VALUE}"
    ${EndIf}
!macroend

Section "Jitterstrike"
    SetOutPath "$INSTDIR"

    ; Remember the saver set before, once: a second install over ours keeps
    ; the first record, or the uninstaller would give back ourselves.
    ReadRegStr $0 HKCU "${JS_STATE_KEY}" "Recorded"
    ${If} $0 != "1"
        WriteRegStr HKCU "${JS_STATE_KEY}" "Recorded" "1"
        !insertmacro JS_REMEMBER "SCRNSAVE.EXE" "Saver"
        !insertmacro JS_REMEMBER "ScreenSaveActive" "Active"
    ${EndIf}

    SetOutPath "$SYSDIR"
    File "/oname=${JS_FILE}" "${JS_SCR}"

    WriteRegStr HKCU "${JS_DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\${JS_FILE}"
    WriteRegStr HKCU "${JS_DESKTOP_KEY}" "ScreenSaveActive" "1"
    !insertmacro JS_ANNOUNCE_ACTIVE 1

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "DisplayName" "${JS_NAME}"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "DisplayVersion" "${JS_VERSION}"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\${JS_FILE}"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "Publisher" "jitterstrike developers"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${JS_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${JS_UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${JS_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Give back the saver set before, unless the user has chosen another
    ; one since: then that choice stays.
    ReadRegStr $0 HKCU "${JS_DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${If} $0 == "$SYSDIR\${JS_FILE}"
        !insertmacro JS_GIVE_BACK "SCRNSAVE.EXE" "Saver"
        !insertmacro JS_GIVE_BACK "ScreenSaveActive" "Active"
        ReadRegStr $0 HKCU "${JS_DESKTOP_KEY}" "ScreenSaveActive"
        ${If} $0 == "1"
            !insertmacro JS_ANNOUNCE_ACTIVE 1
        ${Else}
            !insertmacro JS_ANNOUNCE_ACTIVE 0
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKCU "${JS_STATE_KEY}"

    ; A saver still running keeps its file: it goes at the next start.
    Delete /REBOOTOK "$SYSDIR\${JS_FILE}"
    DeleteRegKey HKLM "${JS_UNINSTALL_KEY}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
