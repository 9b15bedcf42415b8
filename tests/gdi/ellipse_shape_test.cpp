// The shape of ellipse outlines, apart from drawing them. The whole table of
// what a real GDI draws is compared by the probe (gdi_ellipses); these
// tests show the distinctive rows readably and hold the shape to its
// contract and to the ideal curve at sizes the table does not reach.
#ifndef _WIN32

#include "platform/gdi/ellipse_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Shape {
    std::vector<long long> first, last;
};

Shape Quadrant(long long w, long long h)
{
    Shape s;
    s.first.assign(std::size_t((h + 1) / 2), -1);
    s.last.assign(std::size_t((h + 1) / 2), -1);
    gdi_EllipseQuadrant(w, h, s.first.data(), s.last.data());
    return s;
}

// The whole outline, mirrored as the drawing side mirrors it.
std::vector<std::string> Picture(int w, int h)
{
    const Shape s = Quadrant(w, h);
    std::vector<std::string> rows(std::size_t(h), std::string(std::size_t(w), '.'));
    for (int y = 0; y < h; ++y) {
        const std::size_t k = std::size_t(y < (h + 1) / 2 ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const long long m = std::min(x, w - 1 - x);
            if (m >= s.first[k] && m <= s.last[k])
                rows[std::size_t(y)][std::size_t(x)] = '#';
        }
    }
    return rows;
}

struct PictureCase {
    const char* what;
    int w, h;
    std::vector<std::string> picture;
};

// As Wine's GDI draws them.
const PictureCase pictureCases[] = {
    {"flat: whole top row", 8, 3, {"..####..", "##....##", "..####.."}},
    {"tall: the tips are cut off", 3, 8, {"...", ".#.", "#.#", "#.#", "#.#", "#.#", ".#.", "..."}},
    {"tall, even width", 4, 7, {"....", ".##.", "#..#", "#..#", "#..#", ".##.", "...."}},
    {"two wide: every pixel, tips included", 2, 5, {"##", "##", "##", "##", "##"}},
    {"one high", 5, 1, {"#####"}},
    {"two high", 5, 2, {"#####", "#####"}},
    {"odd circle", 7, 7, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
    {"even circle", 6, 6, {"..##..", ".#..#.", "#....#", "#....#", ".#..#.", "..##.."}},
    {"runs under the row above", 12, 5, {"...######...", ".##......##.", "#..........#", ".##......##.", "...######..."}},
};

TEST(EllipseQuadrant, DrawsTheOutlinesOfARealGdi)
{
    for (const PictureCase& c : pictureCases) {
        const std::vector<std::string> got = Picture(c.w, c.h);
        std::string want, have;
        for (const std::string& row : c.picture)
            want += row + "\n";
        for (const std::string& row : got)
            have += row + "\n";
        EXPECT_EQ(want, have) << c.what << " (" << c.w << " x " << c.h << ")";
    }
}

// Well-formed runs: empty rows only at the tips and written as the contract
// says; otherwise first <= last within the left half, rows widening towards
// the middle, the row under an empty one all outline, and each run reaching
// the run above so the outline has no gaps.
void CheckContract(long long w, long long h)
{
    const Shape s = Quadrant(w, h);
    const long long rows = (h + 1) / 2;
    bool seen = false;
    for (long long y = 0; y < rows; ++y) {
        const long long f = s.first[std::size_t(y)], l = s.last[std::size_t(y)];
        SCOPED_TRACE(testing::Message() << w << " x " << h << " row " << y << ": " << f << "-" << l);
        if (f > l) {
            ASSERT_FALSE(seen) << "an empty row below the tip";
            ASSERT_EQ(f, w);
            ASSERT_EQ(l, w - 1);
            continue;
        }
        ASSERT_GE(f, 0);
        ASSERT_LE(l, w - 1 - f);
        if (!seen) {
            ASSERT_EQ(l, w - 1 - f) << "the first row is all outline";
        } else {
            const long long above = s.first[std::size_t(y - 1)];
            ASSERT_LE(f, above);
            ASSERT_GE(l, above - 1) << "a gap under the row above";
            // Compared within the left half, where the run's pixels are.
            const long long half = (w - 1) / 2;
            ASSERT_EQ(std::min(l, half), std::min(std::max(f, above - 1), half)) << "more than the boundary";
        }
        seen = true;
    }
    ASSERT_TRUE(seen || (w == 1 && h == 1)) << w << " x " << h << ": nothing at all";
}

// The region's edge pixel lies at most half a pixel outside the ideal curve
// (through the centres of the box's outer pixels), and the pixel left of it
// lies outside. This holds for every size a real GDI was seen to draw, and
// catches error terms that overflow at vast sizes.
void CheckNearCurve(long long w, long long h)
{
    const Shape s = Quadrant(w, h);
    const long double a = (long double)(w - 1), b = (long double)(h - 1);
    // Signed distance in pixels from the curve, outside positive, in
    // doubled coordinates relative to the centre.
    auto distance = [&](long long x, long long y) {
        const long double X = (long double)(2 * x - (w - 1)), Y = (long double)((h - 1) - 2 * y);
        const long double f = b * b * X * X + a * a * Y * Y - a * a * b * b;
        const long double g = std::hypot(2 * b * b * X, 2 * a * a * Y);
        return g > 0 ? f / g / 2 : 0.0L;
    };
    for (long long y = 0; y < (h + 1) / 2; ++y) {
        const long long f = s.first[std::size_t(y)];
        if (f > s.last[std::size_t(y)])
            continue;
        SCOPED_TRACE(testing::Message() << w << " x " << h << " row " << y << " first " << f);
        ASSERT_LE(distance(f, y), 0.5L);
        if (f > 0) {
            ASSERT_GE(distance(f - 1, y), -1e-9L);
        }
    }
}

TEST(EllipseQuadrant, KeepsItsContractAtEverySize)
{
    for (long long h = 1; h <= 130; ++h)
        for (long long w = 1; w <= 130; ++w)
            if (w != 1 || h != 1)
                CheckContract(w, h);
    const long long large[][2] = {{999, 5}, {5, 999}, {1000, 1}, {1, 1000}, {2, 1000}, {3, 100000}, {100000, 3},
                                  {4097, 4095}, {32767, 32767}, {32768, 32767}, {140000, 65000}};
    for (const auto& s : large)
        CheckContract(s[0], s[1]);
}

TEST(EllipseQuadrant, FollowsTheIdealCurve)
{
    for (long long h = 2; h <= 80; ++h)
        for (long long w = 3; w <= 80; ++w)
            CheckNearCurve(w, h);
    // Both sides of the change to wide error terms, and far beyond it.
    const long long large[][2] = {{3, 100000}, {100000, 3}, {32767, 32767}, {32768, 32767}, {32767, 32768},
                                  {140000, 65000}, {1 << 20, (1 << 20) - 5}, {(1 << 20) - 1, 7}};
    for (const auto& s : large)
        CheckNearCurve(s[0], s[1]);
}

} // namespace

#endif
