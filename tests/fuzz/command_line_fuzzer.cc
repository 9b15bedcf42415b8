// libFuzzer target over what the program makes of its command line: the
// tail rule, ParseCommandLine and the number reader.
//
// The entry hands these functions a NUL-terminated process command line
// (GetCommandLineA on Windows, the joined arguments on Linux), so each
// input is copied into a heap block of exactly its length plus that one
// terminator: AddressSanitizer then reports any read past the end. An
// input with a NUL inside ends there, as a command line would.
//
// Every result is checked against a second, plainer reading of the rules.
#include "host/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The few platform calls command_line.cpp makes, as fixed stand-ins.
const HWND kForeground = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x5150));

HWND WINAPI GetForegroundWindow()
{
    return kForeground;
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA info)
{
    std::memset(info, 0, sizeof *info);
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info)
{
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

namespace {

void Fail(const char* what, const char* text)
{
    std::fprintf(stderr, "%s for \"%s\"\n", what, text);
    std::abort();
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The tail's offset in line, by index rather than by pointer.
std::size_t ExpectedTail(const char* line, std::size_t length)
{
    std::size_t i = 0;
    while (i < length && Blank(line[i])) ++i;
    if (i < length && line[i] == '"') {
        ++i;
        while (i < length && line[i] != '"' && line[i] != '\t') ++i;
        if (i < length && line[i] == '"') ++i;
    } else {
        while (i < length && !Blank(line[i])) ++i;
    }
    while (i < length && Blank(line[i])) ++i;
    return i;
}

// The number at index 3: the C library reads the same decimal syntax; a
// long digit run is reduced modulo 2^32 by parts of nine digits.
std::intptr_t ExpectedNumber(const char* tail)
{
    const std::size_t length = std::strlen(tail);
    if (length < 3) {
        return 0;
    }
    const char* p = tail + 3;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    std::uint64_t value = 0; // modulo 2^32
    std::size_t digits = 0;
    while (p[digits] >= '0' && p[digits] <= '9') ++digits;
    for (std::size_t at = 0; at < digits; at += 9) {
        const std::size_t part = digits - at < 9 ? digits - at : 9;
        char chunk[10] = {};
        std::memcpy(chunk, p + at, part);
        std::uint64_t scale = 1;
        for (std::size_t k = 0; k < part; ++k) scale *= 10;
        value = (value * scale + std::strtoull(chunk, nullptr, 10)) & 0xFFFFFFFFu;
    }
    if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
    return static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

void CheckParse(const char* tail)
{
    HWND host = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-77));
    const RunMode mode = ParseCommandLine(&host, tail);
    const bool isSwitch = tail[0] == '/' || tail[0] == '-';
    const char letter = isSwitch ? Lower(tail[1]) : 0;
    const std::intptr_t number = ExpectedNumber(tail);
    const std::intptr_t got = reinterpret_cast<std::intptr_t>(host);
    if (reinterpret_cast<std::intptr_t>(ReadHostWindow(tail)) != number) {
        Fail("ReadHostWindow differs", tail);
    }
    switch (letter) {
    case 's':
        if (mode != Saver || got != 0) Fail("not Saver with no host", tail);
        break;
    case 'p':
        if (mode != Preview || got != number) Fail("not Preview with the number", tail);
        break;
    case 'a': {
        const std::intptr_t owner = number != 0 ? number : reinterpret_cast<std::intptr_t>(kForeground);
        if (mode != ChangePassword || got != owner) Fail("not ChangePassword with the owner", tail);
        break;
    }
    default:
        if (mode != Configure || got != 0) Fail("not Configure with no host", tail);
        break;
    }
}

// A heap block of exactly length + 1 bytes holding the text and its NUL.
char* Exact(const char* data, std::size_t length)
{
    char* block = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(block, data, length);
    block[length] = '\0';
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t length = strnlen(bytes, size);

    // The whole process command line, as the entry sees it.
    char* line = Exact(bytes, length);
    char* tail = CommandLineTail(line);
    if (tail < line || tail > line + length || static_cast<std::size_t>(tail - line) != ExpectedTail(line, length)) {
        Fail("the tail is not where the rule puts it", line);
    }
    CheckParse(tail);
    std::free(line);

    // The same bytes as a tail of their own, ending where the block ends.
    char* alone = Exact(bytes, length);
    CheckParse(alone);
    std::free(alone);
    return 0;
}
