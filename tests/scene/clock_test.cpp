// The system's calendar clock, as the random source reads it: the same
// whole seconds since 1970 as the C library's time(), in both builds.
#include "scene/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

TEST(CalendarClock, GivesTheSecondsSince1970ThatTimeGives)
{
    SetCalendarClock(nullptr);
    for (int i = 0; i < 50; ++i) {
        const auto before = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
        const std::uint32_t seconds = CalendarSeconds();
        const auto after = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
        // time() may follow a coarser clock that turns a moment later.
        EXPECT_LE(before, seconds);
        EXPECT_LE(seconds, after + 1u);
    }
}

std::uint32_t Fixed()
{
    return 42u;
}

TEST(CalendarClock, AReplacedClockIsReadUntilPutBack)
{
    SetCalendarClock(Fixed);
    EXPECT_EQ(CalendarSeconds(), 42u);
    SetCalendarClock(nullptr);
    EXPECT_GT(CalendarSeconds(), 1700000000u);
}

} // namespace
