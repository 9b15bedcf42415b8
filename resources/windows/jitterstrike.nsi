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

; The desktop values are kept with their registry type: a REG_DWORD
; ScreenSaveActive or a REG_EXPAND_SZ SCRNSAVE.EXE comes back as it was.
!define JS_REG_SZ 1
!define JS_REG_EXPAND_SZ 2
!define JS_REG_DWORD 4

; The installer and the uninstaller each need their own copy of a function.
!macro JS_FUNCTIONS UN
; JsValueType: the type of desktop value $5 in $2 (0 when there is none).
; RRF_RT_ANY with RRF_NOEXPAND, so an expandable string says so.
Function ${UN}JsValueType
    StrCpy $6 "${JS_DESKTOP_KEY}"
    StrCpy $2 0
    System::Call 'advapi32::RegGetValueW(p 0x80000001, w r6, w r5, i 0x1000ffff, *i .r2, p 0, p 0) i .r3'
    ${If} $3 != 0
        StrCpy $2 0
    ${EndIf}
FunctionEnd

; JsLongPath: $1 becomes the long form of path $1, where the file exists.
Function ${UN}JsLongPath
    System::Call 'kernel32::GetLongPathNameW(w r1, w .r7, i ${NSIS_MAX_STRLEN}) i .r3'
    ${If} $3 > 0
    ${AndIf} $3 < ${NSIS_MAX_STRLEN}
        StrCpy $1 $7
    ${EndIf}
FunctionEnd

; JsSaverIsOurs: $0 is "1" when SCRNSAVE.EXE names our file, in any
; spelling Windows takes for it (short name, other case, environment
; variables), else "0".
Function ${UN}JsSaverIsOurs
    StrCpy $0 "0"
    StrCpy $5 "SCRNSAVE.EXE"
    Call ${UN}JsValueType
    ${If} $2 == ${JS_REG_SZ}
    ${OrIf} $2 == ${JS_REG_EXPAND_SZ}
        ReadRegStr $1 HKCU "${JS_DESKTOP_KEY}" "SCRNSAVE.EXE"
        ${If} $2 == ${JS_REG_EXPAND_SZ}
            ExpandEnvStrings $1 $1
        ${EndIf}
        Call ${UN}JsLongPath
        StrCpy $4 $1
        StrCpy $1 "$SYSDIR\${JS_FILE}"
        Call ${UN}JsLongPath
        ; NSIS compares strings without regard to case, as Windows compares paths.
        ${If} $4 == $1
            StrCpy $0 "1"
        ${EndIf}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro JS_FUNCTIONS ""
!insertmacro JS_FUNCTIONS "un."

; JS_REMEMBER VALUE NAME: keeps the desktop value VALUE, its type and data,
; or that there was none, as NAMEType and PreviousNAME. A type other than
; a string or a number is kept as none.
!macro JS_REMEMBER VALUE NAME
    StrCpy $5 "${VALUE}"
    Call JsValueType
    ${If} $2 == ${JS_REG_DWORD}
        ReadRegDWORD $1 HKCU "${JS_DESKTOP_KEY}" "${VALUE}"
    ${ElseIf} $2 == ${JS_REG_SZ}
    ${OrIf} $2 == ${JS_REG_EXPAND_SZ}
        ReadRegStr $1 HKCU "${JS_DESKTOP_KEY}" "${VALUE}"
    ${Else}
        StrCpy $2 0
        StrCpy $1 ""
    ${EndIf}
    WriteRegDWORD HKCU "${JS_STATE_KEY}" "${NAME}Type" $2
    WriteRegStr HKCU "${JS_STATE_KEY}" "Previous${NAME}" "$1"
!macroend

; JS_OLD_RECORD NAME: HadNAME of an earlier version's record as NAMEType.
!macro JS_OLD_RECORD NAME
    ReadRegStr $2 HKCU "${JS_STATE_KEY}" "Had${NAME}"
    ${If} $2 == "1"
        WriteRegDWORD HKCU "${JS_STATE_KEY}" "${NAME}Type" ${JS_REG_SZ}
    ${Else}
        WriteRegDWORD HKCU "${JS_STATE_KEY}" "${NAME}Type" 0
    ${EndIf}
    DeleteRegValue HKCU "${JS_STATE_KEY}" "Had${NAME}"
!macroend

; JS_GIVE_BACK VALUE NAME: sets the desktop value VALUE back to what
; JS_REMEMBER kept, with its type, or removes it when there was none.
!macro JS_GIVE_BACK VALUE NAME
    ReadRegDWORD $2 HKCU "${JS_STATE_KEY}" "${NAME}Type"
    ReadRegStr $1 HKCU "${JS_STATE_KEY}" "Previous${NAME}"
    ${If} $2 == ${JS_REG_DWORD}
        WriteRegDWORD HKCU "${JS_DESKTOP_KEY}" "${VALUE}" $1
    ${ElseIf} $2 == ${JS_REG_EXPAND_SZ}
        WriteRegExpandStr HKCU "${JS_DESKTOP_KEY}" "${VALUE}" "$1"
    ${ElseIf} $2 == ${JS_REG_SZ}
        WriteRegStr HKCU "${JS_DESKTOP_KEY}" "${VALUE}" "$1"
    ${Else}
        DeleteRegValue HKCU "${JS_DESKTOP_KEY}" "${VALUE}"
    ${EndIf}
!macroend

Section "Jitterstrike"
    SetOutPath "$INSTDIR"

    ; Remember what is in place just before this install. An install over
    ; ours while ours is the saver keeps the record it has, or the
    ; uninstaller would give back ourselves; after the user chose another
    ; saver, that choice is what the uninstaller gives back.
    Call JsSaverIsOurs
    ReadRegStr $1 HKCU "${JS_STATE_KEY}" "Recorded"
    ${If} $1 == "1"
        ; An earlier version's record: strings only, with Had* beside them.
        !insertmacro JS_OLD_RECORD "Saver"
        !insertmacro JS_OLD_RECORD "Active"
        WriteRegStr HKCU "${JS_STATE_KEY}" "Recorded" "2"
        StrCpy $1 "2"
    ${EndIf}
    ${If} $1 != "2"
    ${OrIf} $0 != "1"
        !insertmacro JS_REMEMBER "SCRNSAVE.EXE" "Saver"
        !insertmacro JS_REMEMBER "ScreenSaveActive" "Active"
        ${If} $0 == "1"
            ; A copy of ours put there by hand is replaced by this one and
            ; goes with the uninstall: there is no earlier saver to give back.
            WriteRegDWORD HKCU "${JS_STATE_KEY}" "SaverType" 0
        ${EndIf}
        WriteRegStr HKCU "${JS_STATE_KEY}" "Recorded" "2"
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
    ; one since: then that choice stays. Saving switched on or off is given
    ; back only while it is still as the install left it.
    Call un.JsSaverIsOurs
    ReadRegStr $1 HKCU "${JS_STATE_KEY}" "Recorded"
    ${If} $0 == "1"
    ${AndIf} $1 == "2"
        !insertmacro JS_GIVE_BACK "SCRNSAVE.EXE" "Saver"
        StrCpy $5 "ScreenSaveActive"
        Call un.JsValueType
        ReadRegStr $1 HKCU "${JS_DESKTOP_KEY}" "ScreenSaveActive"
        ${If} $2 == ${JS_REG_SZ}
        ${AndIf} $1 == "1"
            !insertmacro JS_GIVE_BACK "ScreenSaveActive" "Active"
        ${EndIf}
        StrCpy $5 "ScreenSaveActive"
        Call un.JsValueType
        ${If} $2 == ${JS_REG_DWORD}
            ReadRegDWORD $1 HKCU "${JS_DESKTOP_KEY}" "ScreenSaveActive"
        ${Else}
            ReadRegStr $1 HKCU "${JS_DESKTOP_KEY}" "ScreenSaveActive"
        ${EndIf}
        ${If} $1 == "1"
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
