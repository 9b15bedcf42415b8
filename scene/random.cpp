#include "scene/random.h"

#include "scene/clock.h"

std::uint32_t rawState = 0;
std::int32_t randomCarry = 0;
std::int32_t randomCallCount = 0;

void RawSeed(std::uint32_t seed)
{
    rawState = seed;
    RawNext();
}

int RawNext()
{
    rawState = rawState * 22695477u + 1u;
    return static_cast<int>((rawState >> 16) & 0x7FFFu);
}

void ReseedRandom()
{
    // All seed arithmetic is modulo 2^32: sums, differences and the product
    // are formed on the unsigned patterns of the carried values.
    const std::uint32_t carry = static_cast<std::uint32_t>(randomCarry);
    const std::uint32_t count = static_cast<std::uint32_t>(randomCallCount);

    RawSeed(CalendarSeconds() + carry);
    const std::uint32_t a = static_cast<std::uint32_t>(RawNext());
    RawSeed(a - count);
    const int b = RawNext();
    const std::uint32_t coin = b >= 16384 ? 1u : 0u;
    RawSeed(carry * count + coin);
    randomCarry = RawNext();
    randomCallCount = static_cast<std::int32_t>(count + 1u);
}

int RandomBelow(int n)
{
    ReseedRandom();
    const std::uint32_t r = static_cast<std::uint32_t>(RawNext());
    const std::uint32_t m = static_cast<std::uint32_t>(n) & 0xFFFFu;
    // r < 2^15 and m < 2^16, so the product fits and the quotient is exact.
    return static_cast<int>((r * m) >> 15);
}
