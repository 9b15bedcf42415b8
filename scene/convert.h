// The scene's numeric conversions. Every double that becomes an int goes
// through TruncToInt, and every int counter that may run unbounded is
// stepped through the wrapping helpers, so no conversion or overflow is
// ever undefined.
#pragma once

#include <cstdint>
#include <limits>

// Truncation toward zero, exactly as a cast for every value a cast can
// take (-9.7 gives -9, -0.5 gives 0). A NaN gives 0; values beyond int,
// infinities included, saturate at INT_MIN or INT_MAX.
constexpr int TruncToInt(double v)
{
    if (v != v) {
        return 0;
    }
    // 2^31 and -2^31 - 1 are exact doubles; everything strictly between
    // them truncates into int.
    if (v >= 2147483648.0) {
        return std::numeric_limits<int>::max();
    }
    if (v <= -2147483649.0) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

// 32-bit two's-complement arithmetic that wraps modulo 2^32.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// v modulo 256 as an unsigned byte; for a negative v its two's-complement
// low byte.
constexpr std::uint8_t LowByte(std::int32_t v)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}
