// KERNEL32 stand-in: the version query, start-up information, the command
// line and the program's module handle.
#include "platform/win32.h"
#include "platform/system/kernel_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

bool platformIdSet = false;
DWORD platformIdOverride = VER_PLATFORM_WIN32_NT;

bool commandLineSet = false;
std::string commandLine;

DWORD CurrentPlatformId()
{
    if (platformIdSet) {
        return platformIdOverride;
    }
    const char* family = std::getenv("JITTERSTRIKE_PLATFORM_FAMILY");
    if (family != nullptr && std::strcmp(family, "95") == 0) {
        return VER_PLATFORM_WIN32_WINDOWS;
    }
    return VER_PLATFORM_WIN32_NT;
}

// The arguments this process was started with, for a command line nobody set.
std::string OwnArguments()
{
    std::vector<std::string> args;
    if (std::FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
        std::string current;
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            if (c == 0) {
                args.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(c);
            }
        }
        std::fclose(file);
    }
    if (args.empty()) {
        args.push_back("jitterstrike");
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return kernel_JoinCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Stands for the program's own module; never dereferenced.
char programModule;

} // namespace

void kernel_SetPlatformId(DWORD platformId)
{
    platformIdSet = true;
    platformIdOverride = platformId;
}

void kernel_ResetPlatformId()
{
    platformIdSet = false;
}

void kernel_SetCommandLine(const char* line)
{
    commandLine = line ? line : "";
    commandLineSet = true;
}

std::string kernel_JoinCommandLine(int argc, const char* const* argv)
{
    std::string line = "\"";
    // The tail rule ends a quoted name at a double quote or a tab. No
    // Windows file name holds either, so here they stand as '_' and the
    // rule always finds the arguments behind the name.
    for (const char* c = argc > 0 && argv[0] ? argv[0] : ""; *c != '\0'; ++c) {
        line += *c == '"' || *c == '\t' ? '_' : *c;
    }
    line += '"';
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

namespace {
std::uint64_t (*calendarSource)() = nullptr;
} // namespace

void kernel_SetCalendarSource(std::uint64_t (*seconds)())
{
    calendarSource = seconds;
}

// CLOCK_REALTIME is answered in user space (the vDSO): no system call and
// no time-zone file, however often the random source asks.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time)
{
    if (time == nullptr) {
        return;
    }
    timespec now = {};
    if (calendarSource != nullptr) {
        now.tv_sec = static_cast<time_t>(calendarSource());
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
    }
    const std::uint64_t unixEpochTicks = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    const std::uint64_t ticks = unixEpochTicks + static_cast<std::uint64_t>(now.tv_sec) * 10000000ULL +
                                static_cast<std::uint64_t>(now.tv_nsec) / 100u;
    time->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD platformId = CurrentPlatformId();
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    info->dwPlatformId = platformId;
    if (platformId == VER_PLATFORM_WIN32_NT) {
        // What Windows reports to a program without a compatibility manifest.
        info->dwMajorVersion = 6;
        info->dwMinorVersion = 2;
        info->dwBuildNumber = 9200;
    } else {
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = 0x040A08AE; // the 95 family packs the version into the build number
        std::strcpy(info->szCSDVersion, " A");
    }
    return TRUE;
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA info)
{
    if (info == nullptr) {
        return;
    }
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
}

LPSTR WINAPI GetCommandLineA()
{
    if (!commandLineSet) {
        commandLine = OwnArguments();
        commandLineSet = true;
    }
    return commandLine.data();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    if (name == nullptr) {
        return reinterpret_cast<HMODULE>(&programModule);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
