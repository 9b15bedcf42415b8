/*
 * Turns the process command line into a run mode and, for the preview and password modes, a window
 * handle. ParseCommandLine looks for its switch at index 0, which is why CommandLineTail also
 * strips the blanks after the program name. Unrecognised text falls back to Configure. The show
 * command and platform queries stand apart, and no state is kept between calls.
 */
#include "host/command_line.h"

#include <cstdint>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The white space the C library's number readers pass over.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the first two characters of the tail with "/x" and "-x".
bool IsSwitch(LPCSTR tail, char letter)
{
    // Only the one letter is compared, so "/settings" counts as "/s". An empty tail fails on index
    // 0, and index 1 is then not read.
    return (tail[0] == '/' || tail[0] == '-') && Lower(tail[1]) == letter;
}

} // namespace

LPSTR CommandLineTail(LPSTR line)
{
    char* p = line;
    while (IsBlank(*p)) {
        ++p;
    }
    if (*p == '"') {
        ++p;
        // Blanks do not end a quoted name: "C:\My Saver.scr" /s leaves /s.
        while (*p != '\0' && *p != '"' && *p != '\t') {
            ++p;
        }
        if (*p == '"') {
            ++p;
        }
    } else {
        while (*p != '\0' && !IsBlank(*p)) {
            ++p;
        }
    }
    while (IsBlank(*p)) {
        ++p;
    }
    return p;
}

int StartupShowCommand()
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
}

HWND ReadHostWindow(LPCSTR tail)
{
    // Index 3 exists only when none of the three characters before it ends the text.
    if (tail == nullptr || tail[0] == '\0' || tail[1] == '\0' || tail[2] == '\0') {
        return nullptr;
    }
    // "/p 1234" and "/p:1234" both give 1234, but "/p1234" gives 234.
    const char* p = tail + 3;
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Unsigned arithmetic makes an overlong number wrap; signed overflow would be undefined.
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
        ++p;
    }
    if (negative) {
        value = 0u - value;
    }
    // 4294967295 and -1 both end as the handle with all bits set.
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}

RunMode ParseCommandLine(HWND* hostWindow, LPCSTR tail)
{
    *hostWindow = nullptr;
    if (tail == nullptr || tail[0] == '\0') {
        return Configure;
    }
    if (IsSwitch(tail, 's')) {
        return Saver;
    }
    if (IsSwitch(tail, 'p')) {
        *hostWindow = ReadHostWindow(tail);
        return Preview;
    }
    if (IsSwitch(tail, 'c')) {
        return Configure;
    }
    if (IsSwitch(tail, 'a')) {
        *hostWindow = ReadHostWindow(tail);
        // A missing number and an explicit 0 both end here.
        if (*hostWindow == nullptr) {
            *hostWindow = GetForegroundWindow();
        }
        return ChangePassword;
    }
    return Configure;
}

int DetectPlatform()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA); // 148
    GetVersionExA(&version);
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 2 : 1;
}
