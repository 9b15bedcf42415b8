// The random source written out again, plainly, from its rules, so tests
// can say what a draw must give without asking the code they test.
#pragma once

#include <cstdint>

namespace reference {

struct Random {
    std::uint32_t state = 0;
    std::int32_t carry = 0;
    std::int32_t count = 0;
    std::uint32_t seconds = 0; // the calendar clock, as the test has set it
    int lastCoin = -1;         // the coin of the latest reseeding

    int Next()
    {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

    // The first result after Seed(s) is the second step from s.
    void Seed(std::uint32_t seed)
    {
        state = seed;
        Next();
    }

    void Reseed()
    {
        const std::uint32_t c = static_cast<std::uint32_t>(carry);
        const std::uint32_t k = static_cast<std::uint32_t>(count);
        Seed(seconds + c);
        const int a = Next();
        Seed(static_cast<std::uint32_t>(a) - k);
        const int b = Next();
        lastCoin = b >= 16384 ? 1 : 0;
        Seed(c * k + static_cast<std::uint32_t>(lastCoin));
        carry = Next();
        count = static_cast<std::int32_t>(k + 1u);
    }

    int Below(int n)
    {
        Reseed();
        const long long r = Next();
        const long long m = static_cast<long long>(static_cast<std::uint32_t>(n) & 0xFFFFu);
        return static_cast<int>(r * m / 32768);
    }
};

// The state s with Next() run once from it giving `after`: the generator's
// multiplier is odd, so each step can be undone.
inline std::uint32_t StepBack(std::uint32_t after)
{
    // The inverse of 22695477 modulo 2^32, by Newton's iteration.
    std::uint32_t inverse = 22695477u;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - 22695477u * inverse;
    }
    return (after - 1u) * inverse;
}

} // namespace reference
