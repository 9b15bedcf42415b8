// A calendar clock that tests set by hand.
#pragma once

#include <cstdint>

namespace testclock {

// Puts the fixed clock in place, reading `seconds`.
void Use(std::uint32_t seconds);
void Set(std::uint32_t seconds);
// Puts time() back.
void Release();

} // namespace testclock
