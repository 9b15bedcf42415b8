// StretchBlt and BitBlt where the geometry gets awkward: sources cut by
// their bitmap, mirrors, shrinks under a pixel, copies within one surface.
// The probe's table compares thousands of blits with a real GDI; these are
// the rules it found, one readable case each.
#include "surface.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

namespace {

using gditest::Surface;

// Source pixel n (counted row by row) holds n + 1, the destination starts
// at 0, so each destination pixel reads back as the source index it took
// (-1: left alone).
std::vector<int> Taken(const Surface& dest)
{
    std::vector<int> taken;
    for (int y = 0; y < dest.height; ++y)
        for (int x = 0; x < dest.width; ++x)
            taken.push_back(int(dest.At(x, y)) - 1);
    return taken;
}

void Number(Surface& s)
{
    GdiFlush();
    for (int i = 0; i < s.width * s.height; ++i)
        s.bits[i] = std::uint32_t(i + 1);
}

struct StretchCase {
    const char* what;
    int sourceWidth, sourceHeight, destWidth, destHeight;
    int dx, dy, dw, dh, sx, sy, sw, sh;
    BOOL result;
    std::vector<int> taken;
    // Wine draws this one elsewhere (see the probe's blit-quirks class);
    // our layer keeps the geometry, so the Windows build leaves it out.
    bool geometryOverWine = false;
};

const StretchCase stretchCases[] = {
    // A mirrored source cut by its bitmap: each destination pixel takes the
    // pixel its unclipped mapping gives, those mapping outside are left alone.
    {"mirrored source past the bitmap", 8, 1, 8, 1, 0, 0, 8, 1, 5, 0, -8, 1, TRUE, {5, 4, 3, 2, 1, 0, -1, -1}, true},
    {"both mirrored, cut", 8, 1, 8, 1, 7, 0, -8, 1, 0, 0, -8, 1, TRUE, {-1, -1, -1, -1, -1, -1, -1, 0}},
    // Into a single column: the last column but one, the last when mirrored.
    {"one column", 16, 1, 1, 1, 0, 0, 1, 1, 0, 0, 16, 1, TRUE, {14}},
    {"one column, source mirrored", 16, 1, 1, 1, 0, 0, 1, 1, 15, 0, -16, 1, TRUE, {0}},
    {"one column, destination mirrored", 16, 1, 1, 1, 0, 0, -1, 1, 0, 0, 16, 1, TRUE, {15}},
    {"one row takes the first", 1, 16, 1, 1, 0, 0, 1, 1, 0, 0, 1, 16, TRUE, {0}},
    // A shrink whose visible source is under one pixel's share: the pixel
    // over it takes the nearest visible column.
    {"shrink, visible part under a pixel", 8, 1, 3, 1, 0, 0, 3, 1, 4, 0, 20, 1, TRUE, {7, -1, -1}},
    {"shrink cut at both ends", 8, 1, 8, 1, 0, 0, 5, 1, -3, 0, 12, 1, TRUE, {-1, 1, 3, 6, 7, -1, -1, -1}},
    // Growing: the destination between the visible edges mapped across.
    {"grow cut at the start", 8, 1, 8, 1, 0, 0, 8, 1, -1, 0, 5, 1, TRUE, {-1, -1, 0, 1, 1, 2, 3, 3}},
    // Failures: a source starting above the bitmap halved into one row
    // beside a stretched axis; one pixel over nothing but the last column.
    {"halved row cut, stretched across", 8, 2, 3, 1, 0, 0, 3, 1, 0, -1, 8, 2, FALSE, {-1, -1, -1}},
    {"halved row cut, copied across", 8, 2, 8, 1, 0, 0, 8, 1, 0, -1, 8, 2, TRUE, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"one pixel over the last column", 8, 1, 1, 1, 0, 0, 1, 1, -2, 0, 3, 1, FALSE, {-1}},
    {"one mirrored pixel over the last column", 8, 1, 1, 1, 0, 0, -1, 1, -2, 0, 3, 1, TRUE, {0}},
    {"one pixel over the last two", 8, 1, 1, 1, 0, 0, 1, 1, -1, 0, 3, 1, TRUE, {0}},
    {"source wholly outside", 8, 1, 3, 1, 0, 0, 3, 1, 8, 0, 8, 1, TRUE, {-1, -1, -1}},
    {"wholly outside across beats a refused row", 8, 3, 3, 1, 0, 0, 3, 1, 8, -2, 8, 3, TRUE, {-1, -1, -1}},
    {"one pixel over the last of a mirrored source", 8, 1, 1, 1, 0, 0, 1, 1, 0, 0, -3, 1, FALSE, {-1}},
    // A stretched blit whose cut source lands just outside the surface fails
    // when the pixels touching its span reach in; farther out it does not,
    // and a plain copy never does.
    {"lands just past the right edge", 8, 1, 8, 1, 6, 0, 4, 1, -1, 0, 2, 1, FALSE, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"lands farther right", 8, 1, 8, 1, 7, 0, 4, 1, -1, 0, 2, 1, TRUE, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"lands just before the left edge", 8, 1, 8, 1, -2, 0, 4, 1, 7, 0, 2, 1, FALSE, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"lands farther left", 8, 1, 8, 1, -3, 0, 4, 1, 7, 0, 2, 1, TRUE, {-1, -1, -1, -1, -1, -1, -1, -1}},
    // Mirrored, only the pixels the span overlaps count: the same blit run
    // backwards on both sides does not fail.
    {"both mirrored, lands just before the left edge", 8, 1, 8, 1, 1, 0, -4, 1, 8, 0, -2, 1, TRUE,
     {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"plain copy lands outside", 8, 1, 8, 1, 7, 0, 2, 1, -1, 0, 2, 1, TRUE, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"lands just outside, misses across", 1, 4, 2, 7, -2, 4, 14, 9, 0, -2, 10, 6, TRUE,
     std::vector<int>(14, -1)},
    // Halving into one column with the first cut off: a mirrored destination
    // takes what is left; a mirrored source counts its first in the bitmap's
    // own order.
    {"halved column into a mirrored pixel", 2, 8, 1, 3, 0, 0, -1, 3, -1, 0, 2, 8, TRUE, {0, 6, 10}},
    {"halved mirrored column cut", 2, 8, 1, 3, 0, 0, 1, 3, 0, 0, -2, 8, FALSE, {-1, -1, -1}},
    {"halved mirrored column whole", 2, 8, 1, 3, 0, 0, 1, 3, 1, 0, -2, 8, TRUE, {0, 6, 10}},
    {"halved both ways", 8, 8, 1, 1, 0, 0, 1, 1, -1, 0, 2, 2, TRUE, {0}},
};

class StretchTable : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchTable, TakesTheSourcePixelsARealGdiTakes)
{
    const StretchCase& c = GetParam();
#ifdef _WIN32
    if (c.geometryOverWine)
        GTEST_SKIP() << "Wine pins a cut mirrored image at the wrong end";
#endif
    Surface source(c.sourceWidth, c.sourceHeight), dest(c.destWidth, c.destHeight);
    Number(source);
    SetStretchBltMode(dest.dc, COLORONCOLOR);
    EXPECT_EQ(c.result, StretchBlt(dest.dc, c.dx, c.dy, c.dw, c.dh, source.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    EXPECT_EQ(c.taken, Taken(dest));
}

INSTANTIATE_TEST_SUITE_P(Blits, StretchTable, ::testing::ValuesIn(stretchCases),
                         [](const ::testing::TestParamInfo<StretchCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
                                     name += *p;
                             return name;
                         });

// Extents of INT_MIN reach 2^63 in the clipping arithmetic; the sanitize
// build runs this.
TEST(Blits, ExtremeExtentsAreClippedWithoutOverflow)
{
    Surface source(8, 1), dest(8, 1);
    Number(source);
    EXPECT_TRUE(StretchBlt(dest.dc, 0, 0, INT_MIN, 1, source.dc, INT_MAX, 0, INT_MIN, 1, SRCCOPY));
    EXPECT_EQ(std::vector<int>(8, -1), Taken(dest));
    // Both run back from INT_MAX in step: pixel p takes column p (Wine's
    // own arithmetic wraps here and draws nothing).
    EXPECT_TRUE(StretchBlt(dest.dc, INT_MAX, 0, INT_MIN, 1, source.dc, INT_MAX, 0, INT_MIN, 1, SRCCOPY));
#ifndef _WIN32
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), Taken(dest));
#endif
}

// A copy within one bitmap reads the source as it was before the copy, in
// every direction, for plain copies and stretches alike.
TEST(Blits, OverlappingCopiesActAsIfThroughATemporary)
{
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
            for (int stretch = 0; stretch < 3; ++stretch) {
                Surface s(6, 6);
                Number(s);
                const int w = stretch == 2 ? 3 : 4, h = stretch == 2 ? 2 : 4;
                BOOL ok = stretch == 0 ? BitBlt(s.dc, 1 + ox, 1 + oy, 4, 4, s.dc, 1, 1, SRCCOPY)
                                       : StretchBlt(s.dc, 1 + ox, 1 + oy, 4, 4, s.dc, 1, 1, w, h, SRCCOPY);
                ASSERT_TRUE(ok);
                // What the same blit from an untouched copy draws.
                Surface copy(6, 6), expected(6, 6);
                Number(copy);
                Number(expected);
                StretchBlt(expected.dc, 1 + ox, 1 + oy, 4, 4, copy.dc, 1, 1, w, h, SRCCOPY);
                EXPECT_EQ(Taken(expected), Taken(s)) << "offset " << ox << "," << oy << " kind " << stretch;
            }
}

TEST(Blits, CopyingRowsDownwardsKeepsEveryRow)
{
    Surface s(6, 6);
    Number(s);
    ASSERT_TRUE(BitBlt(s.dc, 0, 1, 6, 4, s.dc, 0, 0, SRCCOPY));
    const std::vector<int> taken = Taken(s);
    for (int y = 1; y <= 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ((y - 1) * 6 + x, taken[std::size_t(y * 6 + x)]) << x << "," << y;
    EXPECT_EQ(0, taken[0]);
    EXPECT_EQ(30, taken[30]);
}

TEST(Blits, MirrorWithinOneSurfaceReadsTheOldPixels)
{
    for (int mirrorSource = 0; mirrorSource < 2; ++mirrorSource) {
        Surface s(8, 2);
        Number(s);
        ASSERT_TRUE(mirrorSource ? StretchBlt(s.dc, 0, 0, 8, 2, s.dc, 7, 0, -8, 2, SRCCOPY)
                                 : StretchBlt(s.dc, 7, 0, -8, 2, s.dc, 0, 0, 8, 2, SRCCOPY));
        EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8}), Taken(s)) << mirrorSource;
    }
}

} // namespace
