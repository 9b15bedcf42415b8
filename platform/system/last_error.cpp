#include "platform/win32.h"

namespace {
// One thread runs the program, but the value is per thread as on Windows.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

DWORD WINAPI GetLastError()
{
    return lastError;
}

void WINAPI SetLastError(DWORD error)
{
    lastError = error;
}
