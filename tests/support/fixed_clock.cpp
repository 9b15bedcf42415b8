/*
 * Hands SetCalendarClock a function that reads one shared variable, so Set changes the time
 * without installing the clock again.
 */
#include "tests/support/fixed_clock.h"

#include "scene/clock.h"

namespace {
std::uint32_t fixedSeconds = 0;
std::uint32_t FixedSeconds() { return fixedSeconds; }
} // namespace

namespace testclock {

void Use(std::uint32_t seconds)
{
    fixedSeconds = seconds;
    SetCalendarClock(FixedSeconds);
}

void Set(std::uint32_t seconds)
{
    fixedSeconds = seconds;
}

void Release()
{
    SetCalendarClock(nullptr);
}

} // namespace testclock
