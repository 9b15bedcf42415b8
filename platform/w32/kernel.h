// KERNEL32 subset: version query, start-up information, modules and the
// command line.
#pragma once

#include "types.h"

// Lets start-up code ask for the system version, launch settings, command line, time and modules.
// A library handle from LoadLibraryA feeds GetProcAddress and is given back with FreeLibrary,
// after which the addresses found in it must not be called.
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define STARTF_USESHOWWINDOW 0x00000001

struct OSVERSIONINFOA {
    // The caller sets this to sizeof(OSVERSIONINFOA), 5 * 4 + 128 = 148, before GetVersionExA.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    // Holds an SW_ value, meaningful only when dwFlags contains STARTF_USESHOWWINDOW.
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOA* LPSTARTUPINFOA;

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
struct FILETIME {
    // Join the halves as (high << 32) | low: 1970-01-01 is 0x019DB1DE and 0xD53E8000, or
    // 116444736000000000.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
void WINAPI GetStartupInfoA(LPSTARTUPINFOA info);
LPSTR WINAPI GetCommandLineA();
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
