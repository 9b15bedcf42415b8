#include "scene/clock.h"

#include "platform/win32.h"

namespace {

// Seconds since 1970 from the system's UTC clock in 100 ns steps. It is read
// before every random draw, so it must be cheap: the C library's time() in
// the Windows build goes through the time-zone machinery (under Wine, a
// look at the zone file per call), which this clock never touches.
std::uint32_t SystemSeconds()
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const std::uint64_t unixEpochTicks = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    // Whole seconds, truncated as time() gives them; a clock before 1970
    // cannot occur here, and would only change which seconds seed.
    const std::uint64_t seconds = (ticks - unixEpochTicks) / 10000000ULL;
    // Only the low 32 bits feed the seeds.
    return static_cast<std::uint32_t>(seconds);
}

CalendarClockFn calendarClock = SystemSeconds;

} // namespace

std::uint32_t CalendarSeconds()
{
    return calendarClock();
}

void SetCalendarClock(CalendarClockFn clock)
{
    calendarClock = clock ? clock : SystemSeconds;
}
