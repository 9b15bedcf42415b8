#include "ellipse_shape.h"

#include <algorithm>
#include <cmath>

// Quadrant by quadrant, the outline is the pixel nearest the ideal curve in
// every column and in every row (the ellipse through the centres of the
// box's outer pixels), mirrored about both axes.
void gdi_EllipseQuadrant(long long w, long long h, long long* firsts, long long* lasts)
{
    const double a = double(w - 1) / 2, b = double(h - 1) / 2;
    const long long rows = (h + 1) / 2, columns = (w + 1) / 2;
    auto rowOfColumn = [&](long long x) {
        const double dx = double(x) - a;
        const double yo = a > 0 ? b * std::sqrt(std::max(0.0, 1 - (dx / a) * (dx / a))) : b;
        const long long y = (long long)std::floor(b - yo + 0.5);
        return std::min(y, h - 1 - y); // a pixel past the middle stands for its mirror
    };
    auto columnOfRow = [&](long long y) {
        const double dy = double(y) - b;
        const double xo = b > 0 ? a * std::sqrt(std::max(0.0, 1 - (dy / b) * (dy / b))) : a;
        const long long x = (long long)std::floor(a - xo + 0.5);
        return std::min(x, w - 1 - x);
    };
    // Rows from the middle up; the columns that fall in a row come in order
    // from the left, since the curve rises towards the centre column.
    long long x = 0;
    for (long long y = rows - 1; y >= 0; --y) {
        long long first = columnOfRow(y), last = first;
        while (x < columns && rowOfColumn(x) > y)
            ++x;
        while (x < columns && rowOfColumn(x) == y) {
            first = std::min(first, x);
            last = std::max(last, x);
            ++x;
        }
        firsts[y] = first;
        lasts[y] = last;
    }
}
