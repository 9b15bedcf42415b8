#include "ellipse_shape.h"

#include <algorithm>
#include <cassert>

// The outline is the boundary of a region walked out from the middle row,
// starting at the box's sides and moving towards the centre column, the
// way a real GDI walks it. Coordinates are doubled and relative to the
// centre, so that even and odd sides are alike: pixel column x is
// X = 2x - (w - 1), row y is Y = (h - 1) - 2y, and the ideal curve is
// f(X, Y) = B^2 X^2 + A^2 Y^2 - A^2 B^2 = 0 with A = w - 1, B = h - 1.
//
// From each pixel the walk moves inwards (X - 2), outwards (Y + 2) or both:
// inwards when f(X - 2, Y + 2) + f(X, Y + 2) >= 0, outwards when
// f(X - 2, Y + 2) + f(X - 2, Y) <= 0 (both sums halved below). It stops
// when it passes the centre column, so a tall, thin ellipse loses the
// rows of its tips that the walk never reached; a real GDI loses them too.
// The first pixel the walk reaches in a row is the region's left edge
// there; the region's boundary (pixels with a side neighbour outside it)
// is the outline.

namespace {

// Writes each reached row's left edge into firsts[]; rows not reached keep
// the value w. I holds the error terms: they reach about 2 (A B)^2.
template <typename I> void WalkEdges(long long w, long long h, long long* firsts)
{
    const I a2 = I(w - 1) * I(w - 1), b2 = I(h - 1) * I(h - 1), a2b2 = a2 * b2;
    long long X = w - 1, Y = (h - 1) & 1;
    while (X >= 0 && Y <= h - 1) {
        long long& first = firsts[((h - 1) - Y) / 2];
        if (first == w)
            first = ((w - 1) - X) / 2;
        const I x = X, y = Y;
        const I inward = b2 * (x * x - 2 * x + 2) + a2 * ((y + 2) * (y + 2)) - a2b2;
        const I outward = b2 * ((x - 2) * (x - 2)) + a2 * (y * y + 2 * y + 2) - a2b2;
        const bool stepY = outward <= 0;
        // One of the two always holds; were neither to, moving inwards
        // still ends the walk.
        if (inward >= 0 || !stepY)
            X -= 2;
        if (stepY)
            Y += 2;
    }
}

} // namespace

void gdi_EllipseQuadrant(long long w, long long h, long long* firsts, long long* lasts)
{
    assert(w >= 1 && h >= 1 && w <= gdi_kMaxEllipseShapeSide && h <= gdi_kMaxEllipseShapeSide);
    const long long rows = (h + 1) / 2;
    // One or two columns wide: every pixel is on the outline, tips included.
    if (w <= 2) {
        for (long long y = 0; y < rows; ++y) {
            firsts[y] = 0;
            lasts[y] = w - 1;
        }
        return;
    }
    std::fill(firsts, firsts + rows, w);
    // Small boxes (all the screen's) keep the error terms within 64 bits.
    if ((w + 1) * (h + 1) <= (1ll << 30))
        WalkEdges<long long>(w, h, firsts);
    else
        WalkEdges<__int128>(w, h, firsts);
    // Rows narrow towards the top, so a pixel of a row is on the boundary
    // when it is the row's first or the row above does not reach it: the
    // left run goes on to one column before the row above begins. Below
    // the middle the region is the mirror image, never narrower. A row
    // under an empty one is all boundary.
    for (long long y = 0; y < rows; ++y) {
        if (firsts[y] == w)
            lasts[y] = w - 1;
        else if (y == 0 || firsts[y - 1] == w)
            lasts[y] = w - 1 - firsts[y];
        else
            lasts[y] = std::max(firsts[y], firsts[y - 1] - 1);
    }
}
