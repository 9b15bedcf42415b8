#include "scene/clock.h"

#include <ctime>

namespace {

std::uint32_t SystemSeconds()
{
    // time_t may be 64 bits; only its low 32 bits feed the seeds.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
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
