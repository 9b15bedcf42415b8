// Our lines, step by step: whichever way a line is walked (clipped, in runs
// along a row, backwards up the rows), it lights exactly the pixels of the
// closed form it is defined by. (Ours only: the table tests show that the
// closed form is Windows' line for the cases they hold.)
#ifndef _WIN32
#include "surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace gditest;

namespace {

// Step i of n along the major axis, the minor offset rounded to nearest
// with ties to the smaller coordinate; the end point is not drawn.
std::vector<std::uint32_t> Reference(int width, int height, long long x0, long long y0, long long x1, long long y1)
{
    std::vector<std::uint32_t> out(std::size_t(width) * std::size_t(height), 0);
    const long long dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const long long n = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const long long m = xMajor ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
    const int sa = (xMajor ? dx : dy) > 0 ? 1 : -1, sb = (xMajor ? dy : dx) > 0 ? 1 : -1;
    const long long bias = sb < 0 ? n : n - 1;
    // Only the steps whose major coordinate is inside can show.
    const long long a0 = xMajor ? x0 : y0, limit = xMajor ? width : height;
    const long long from = std::max(0ll, sa > 0 ? -a0 : a0 - (limit - 1));
    const long long to = std::min(n - 1, sa > 0 ? limit - 1 - a0 : a0);
    for (long long i = from; i <= to; ++i) {
        const long long offset = (long long)((__int128(2) * i * m + bias) / (__int128(2) * n));
        const long long a = (xMajor ? x0 : y0) + sa * i, b = (xMajor ? y0 : x0) + sb * offset;
        const long long x = xMajor ? a : b, y = xMajor ? b : a;
        if (x >= 0 && y >= 0 && x < width && y < height)
            out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 0xFFFFFF;
    }
    return out;
}

struct Draws {
    std::uint64_t state;
    long long Between(long long lo, long long hi)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (long long)((state >> 17) % std::uint64_t(hi - lo + 1));
    }
};

TEST(LineSteps, EveryWalkLightsTheClosedForm)
{
    const int width = 53, height = 37;
    Surface surface(width, height);
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    Draws r{7};
    int checked = 0;
    for (int k = 0; k < 3000; ++k) {
        long long x0, y0, x1, y1;
        switch (k % 4) {
        case 0: // inside, any direction and slope
            x0 = r.Between(0, width - 1), y0 = r.Between(0, height - 1);
            x1 = r.Between(0, width - 1), y1 = r.Between(0, height - 1);
            break;
        case 1: // shallow or steep, long, through the surface
            x0 = r.Between(-400, 400), y0 = r.Between(-20, height + 20);
            x1 = x0 + r.Between(-900, 900), y1 = y0 + r.Between(-12, 12);
            if (k % 8 == 1)
                std::swap(x0, y0), std::swap(x1, y1);
            break;
        case 2: // crossing from far outside
            x0 = r.Between(-100000, 100000), y0 = r.Between(-100000, 100000);
            x1 = r.Between(-100, 150), y1 = r.Between(-100, 150);
            break;
        default: // coordinates past any screen, wide arithmetic
            x0 = r.Between(-2000000000, 2000000000), y0 = r.Between(-50, 90);
            x1 = r.Between(-2000000000, 2000000000), y1 = r.Between(-50, 90);
            break;
        }
        surface.Fill(0);
        MoveToEx(surface.dc, int(x0), int(y0), nullptr);
        LineTo(surface.dc, int(x1), int(y1));
        GdiFlush();
        const std::vector<std::uint32_t> want = Reference(width, height, x0, y0, x1, y1);
        const std::vector<std::uint32_t> got(surface.bits, surface.bits + width * height);
        ASSERT_EQ(got, want) << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

} // namespace
#endif
