// The one random source of the scene: a 15-bit linear congruential
// generator that is reseeded from the clock and two carried values before
// every draw.
#pragma once

#include <cstdint>

// The raw generator's state; always seeded before it is drawn from.
extern std::uint32_t rawState;
// The raw output taken at the end of the previous reseeding.
extern std::int32_t randomCarry;
// Reseedings done so far; wraps from 2^31 - 1 to -2^31 and goes on.
extern std::int32_t randomCallCount;

void RawSeed(std::uint32_t seed);
int RawNext();
void ReseedRandom();

// An integer in [0, m - 1] with m = n modulo 65536; 0 when m is 0.
int RandomBelow(int n);
