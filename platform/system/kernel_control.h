// Settings of our KERNEL32 stand-in that the process entry and tests use.
#pragma once

#include "../w32/types.h"

#include <cstdint>
#include <string>

// The platform id GetVersionExA reports: VER_PLATFORM_WIN32_WINDOWS (the
// 95 family) or VER_PLATFORM_WIN32_NT. Without a call here it follows the
// environment: JITTERSTRIKE_PLATFORM_FAMILY=95 selects the 95 family,
// anything else (or nothing) the NT family.
void kernel_SetPlatformId(DWORD platformId);
// Back to following the environment.
void kernel_ResetPlatformId();

// The process command line GetCommandLineA returns (copied). Until it is
// set, the line is built from the process's own arguments.
void kernel_SetCommandLine(const char* line);

// The command line as Windows would see it for these arguments: the
// program name in double quotes (a double quote or tab in it as '_'),
// then each argument, joined with blanks.
std::string kernel_JoinCommandLine(int argc, const char* const* argv);

// The seconds since 1970 GetSystemTimeAsFileTime reports, from a clock of
// the caller's (nullptr: the system's). The headless backend follows its
// virtual time from a start that JITTERSTRIKE_HEADLESS_CLOCK gives, so a
// test sees the same scene in every run.
void kernel_SetCalendarSource(std::uint64_t (*seconds)());
