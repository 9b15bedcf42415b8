/*
 * Pins the number conversions: doubles cut toward zero and held to the int range, and 32-bit
 * arithmetic that wraps where plain signed arithmetic would be undefined.
 */
#include "scene/convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

TEST(ConvertTest, TruncatesTowardZeroAndSaturatesTheRest)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int expected;
    };
    // The cases on either side of each limit matter most: 2147483647.99 still truncates into
    // range, while 2147483648.0 is the first value that saturates. NaN gives 0.
    const Case cases[] = {
        {-9.7, -9},
        {-0.5, 0},
        {59.2, 59},
        {-0.0, 0},
        {0.9999999999, 0},
        {-10.0, -10},
        {2147483647.0, INT_MAX},
        {2147483647.99, INT_MAX},
        {2147483648.0, INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483648.99, INT_MIN},
        {-2147483649.0, INT_MIN},
        {1e300, INT_MAX},
        {-1e300, INT_MIN},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {DBL_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt(c.v), c.expected) << c.v;
    }
}

TEST(ConvertTest, OrdinaryValuesMatchACast)
{
    // Every value a cast can take converts as the cast does.
    for (double v = -3000.0; v <= 3000.0; v += 0.37) {
        ASSERT_EQ(TruncToInt(v), static_cast<int>(v)) << v;
        // The factor stretches the sweep to nearly the whole int range: 3000 * 713567 is
        // 2140701000, just under 2^31, so the cast stays defined.
        ASSERT_EQ(TruncToInt(v * 713567.0), static_cast<int>(v * 713567.0)) << v;
    }
}

TEST(ConvertTest, WrappingArithmeticIsModulo2To32)
{
    EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
    // 46341 is the smallest number whose square passes INT32_MAX; 2147488281 wraps to -2147479015.
    EXPECT_EQ(WrapMul(46341, 46341), static_cast<std::int32_t>(2147488281u));
    EXPECT_EQ(WrapAdd(-5, 3), -2);
    EXPECT_EQ(LowByte(-1), 255);
    // 256 - 100 = 156, the low byte of the two's-complement value.
    EXPECT_EQ(LowByte(-100), 156);
    EXPECT_EQ(LowByte(256 + 7), 7);
}

} // namespace
