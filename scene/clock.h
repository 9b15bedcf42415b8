// The calendar clock the random source reads: whole seconds since
// 1970-01-01 00:00:00 UTC, taken modulo 2^32.
#pragma once

#include <cstdint>

std::uint32_t CalendarSeconds();

// Tests and tools put a fixed or scripted clock in place of the system's;
// null puts the system's back.
using CalendarClockFn = std::uint32_t (*)();
void SetCalendarClock(CalendarClockFn clock);
