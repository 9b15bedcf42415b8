// Ellipses keep their pixels when clipped, and the same box draws the same
// ellipse however many others came between (our GDI keeps the shapes of
// sizes it has seen). These tests also run against the real GDI under Wine,
// except where noted.
#include "surface.h"

#include <gtest/gtest.h>

using namespace gditest;

namespace {

const std::map<std::uint32_t, char> legend = {{0xFFFFFFu, '#'}, {0xFF0000u, 'o'}};

void Figure(HDC dc, int l, int t, int r, int b, bool inside)
{
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    HGDIOBJ old = SelectObject(dc, inside ? static_cast<HGDIOBJ>(red) : GetStockObject(NULL_BRUSH));
    Ellipse(dc, l, t, r, b);
    SelectObject(dc, old);
    DeleteObject(red);
}

// Drawn on a small surface, an ellipse lights exactly the pixels that the
// same ellipse drawn whole on a larger surface lights there: across each
// edge, each corner, and larger than the surface on every side.
TEST(EllipseClipping, KeepsTheUnclippedPixels)
{
    const int view = 24, origin = 100;
    const struct {
        int l, t, r, b;
    } boxes[] = {
        {-10, 3, 9, 20},  {15, 2, 40, 21},   {4, -15, 20, 6},  {3, 18, 21, 45},  {-30, -25, 5, 4},
        {17, 19, 60, 50}, {-50, -40, 74, 64}, {-3, -90, 27, 5}, {-1, 0, 25, 24}, {11, -7, 12, 30},
        {-20, 12, 44, 13},
    };
    Surface big(view + 2 * origin, view + 2 * origin), small(view, view);
    for (const auto& box : boxes) {
        for (bool inside : {false, true}) {
            big.Fill(0);
            small.Fill(0);
            Figure(big.dc, box.l + origin, box.t + origin, box.r + origin, box.b + origin, inside);
            Figure(small.dc, box.l, box.t, box.r, box.b, inside);
            EXPECT_EQ(small.Picture(legend), big.Picture(legend, origin, origin, view, view))
                << box.l << "," << box.t << " to " << box.r << "," << box.b << (inside ? " filled" : "");
        }
    }
}

TEST(EllipseShapes, SameBoxSameEllipseAfterManyOthers)
{
    Surface first(120, 90), again(120, 90), scratch(64, 64);
    const int sizes[][2] = {{101, 77}, {57, 88}, {3, 40}, {119, 2}};
    for (const auto& s : sizes)
        Figure(first.dc, 0, 0, s[0], s[1], s[0] % 2 != 0);
    // Enough different large ellipses to outgrow any table of shapes kept.
    for (int i = 0; i < 800; ++i)
        Figure(scratch.dc, -i, -3 * i, 64 + 3 * i, 64 + 3 * i + (i % 7), false);
    for (const auto& s : sizes)
        Figure(again.dc, 0, 0, s[0], s[1], s[0] % 2 != 0);
    EXPECT_EQ(again.Picture(legend), first.Picture(legend));
}

#ifndef _WIN32
// Our GDI does not draw an ellipse over a million pixels across: working
// out its shape would take seconds and its table would not fit in memory.
TEST(EllipseShapes, FarLargerThanAnyScreenIsNotDrawn)
{
    Surface surface(16, 16);
    Figure(surface.dc, -(1 << 30), -(1 << 30), 1 << 30, 1 << 30, true);
    Figure(surface.dc, -3, -(1 << 29), 20, 1 << 29, false);
    std::string empty;
    for (int y = 0; y < 16; ++y)
        empty += std::string(16, '.') + "\n";
    EXPECT_EQ(surface.Picture(legend), empty);
}
#endif

} // namespace
