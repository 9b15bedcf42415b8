#include "raster.h"

#include <algorithm>
#include <cstring>

namespace {

typedef __int128 Wide;

// Floor and ceiling of n / d for d > 0.
Wide FloorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

Wide CeilDiv(Wide n, Wide d)
{
    Wide q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

// Four pixels per store: the compiler turns this into vector stores, so a
// span costs about what memset of the same bytes costs.
typedef std::uint32_t Quad __attribute__((vector_size(16)));

inline void FillRun(std::uint32_t* p, long count, std::uint32_t pixel)
{
    if (count >= 8) {
        const Quad q = {pixel, pixel, pixel, pixel};
        while (count >= 8) {
            std::memcpy(p, &q, sizeof q);
            std::memcpy(p + 4, &q, sizeof q);
            p += 8;
            count -= 8;
        }
    }
    while (count-- > 0)
        *p++ = pixel;
}

} // namespace

void gdi_FillBox(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 std::uint32_t pixel)
{
    left = std::max<long long>(left, 0);
    top = std::max<long long>(top, 0);
    right = std::min<long long>(right, target.width);
    bottom = std::min<long long>(bottom, target.height);
    if (left >= right || top >= bottom)
        return;
    const long count = long(right - left);
    if (count == target.width && target.pitch == target.width) {
        // Whole rows that follow each other: one run.
        FillRun(target.bits + top * target.pitch, count * long(bottom - top), pixel);
        return;
    }
    std::uint32_t* row = target.bits + top * target.pitch + left;
    for (long long y = top; y < bottom; ++y, row += target.pitch)
        FillRun(row, count, pixel);
}

// A line is walked along its major axis, one pixel per step; the minor
// coordinate at step i is i * minorLength / majorLength rounded to the
// nearest integer, a tie going to the smaller screen coordinate. That
// closed form lets the visible steps be found by solving inequalities, and
// walking from the first visible step with the same error term gives the
// same pixels as walking from the start.
bool gdi_Line(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel,
              int* boxLeft, int* boxTop, int* boxRight, int* boxBottom)
{
    const long long dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return false;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Major axis: a; minor axis: b.
    const long long a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    const long long da = xMajor ? dx : dy, db = xMajor ? dy : dx;
    const long long aLimit = xMajor ? target.width : target.height;
    const long long bLimit = xMajor ? target.height : target.width;
    const int sa = da > 0 ? 1 : -1, sb = db > 0 ? 1 : -1;
    const long long n = da < 0 ? -da : da; // steps, the end point excluded
    const long long m = db < 0 ? -db : db;
    const long long bias = sb < 0 ? n : n - 1; // ties go to the smaller coordinate
    const Wide twoN = Wide(2) * n, twoM = Wide(2) * m;

    // Steps whose major coordinate lies inside.
    Wide first = 0, last = n - 1;
    if (sa > 0) {
        first = std::max<Wide>(first, -a0);
        last = std::min<Wide>(last, aLimit - 1 - a0);
    } else {
        first = std::max<Wide>(first, a0 - (aLimit - 1));
        last = std::min<Wide>(last, a0);
    }
    // Steps whose minor offset lies in [lo, hi].
    const Wide lo = sb > 0 ? -b0 : b0 - (bLimit - 1);
    const Wide hi = sb > 0 ? bLimit - 1 - b0 : b0;
    if (m == 0) {
        if (lo > 0 || hi < 0)
            return false;
    } else {
        // offset(i) = floor((2 i m + bias) / 2n)
        first = std::max(first, CeilDiv(twoN * lo - bias, twoM));
        last = std::min(last, FloorDiv(twoN * (hi + 1) - 1 - bias, twoM));
    }
    if (first > last)
        return false;

    const Wide start = twoM * first + bias;
    long long offset = (long long)(start / twoN);
    long long error = (long long)(start - Wide(offset) * twoN); // in [0, 2n)
    const long long step2m = (long long)twoM, step2n = (long long)twoN;
    const long aStride = xMajor ? sa : sa * target.pitch;
    const long bStride = xMajor ? sb * target.pitch : sb;
    const long long fa = a0 + sa * (long long)first, fb = b0 + sb * offset;
    std::uint32_t* p = target.bits + (xMajor ? fb * target.pitch + fa : fa * target.pitch + fb);
    long long count = (long long)(last - first) + 1;
    if (m == 0) {
        for (; count > 0; --count, p += aStride)
            *p = pixel;
    } else {
        for (; count > 0; --count, p += aStride) {
            *p = pixel;
            error += step2m;
            if (error >= step2n) {
                error -= step2n;
                p += bStride;
            }
        }
    }
    // The last drawn step, for the changed area.
    const Wide lastStart = twoM * last + bias;
    const long long lb = b0 + sb * (long long)(lastStart / twoN);
    const long long la = a0 + sa * (long long)last;
    const long long ax = xMajor ? fa : fb, ay = xMajor ? fb : fa;
    const long long bx = xMajor ? la : lb, by = xMajor ? lb : la;
    if (boxLeft) {
        *boxLeft = int(std::min(ax, bx));
        *boxRight = int(std::max(ax, bx)) + 1;
        *boxTop = int(std::min(ay, by));
        *boxBottom = int(std::max(ay, by)) + 1;
    }
    return true;
}

#include "ellipse_shape.h"

#include <vector>

// Each row of the outline is one run per side, drawn as a segment; the
// inside is the span between the runs.
void gdi_Ellipse(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 bool drawOutline, std::uint32_t outline, bool fillInside, std::uint32_t inside)
{
    const long long w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || (w == 1 && h == 1))
        return;
    // Far outside: nothing of it can show.
    if (right <= 0 || bottom <= 0 || left >= target.width || top >= target.height)
        return;
    const long long rows = (h + 1) / 2;
    // Scratch kept between calls: a frame draws many ellipses and none
    // should allocate.
    static std::vector<long long> firsts, lasts;
    if (firsts.size() < std::size_t(rows)) {
        firsts.resize(std::size_t(rows));
        lasts.resize(std::size_t(rows));
    }
    gdi_EllipseQuadrant(w, h, firsts.data(), lasts.data());
    const long long mirror = w - 1;
    for (long long y = rows - 1; y >= 0; --y) {
        const long long first = firsts[std::size_t(y)], last = lasts[std::size_t(y)];
        const long long ys[2] = {top + y, top + (h - 1 - y)};
        for (int k = 0; k < (ys[0] == ys[1] ? 1 : 2); ++k) {
            const long long yy = ys[k];
            if (yy < 0 || yy >= target.height)
                continue;
            if (fillInside && last + 1 < mirror - last)
                gdi_FillBox(target, left + last + 1, yy, left + mirror - last, yy + 1, inside);
            if (drawOutline) {
                gdi_Line(target, left + first, yy, left + last + 1, yy, outline, nullptr, nullptr, nullptr, nullptr);
                // The right run stops where the left one reached the centre.
                const long long rightEnd = std::max(mirror - last, last + 1);
                if (rightEnd <= mirror - first)
                    gdi_Line(target, left + mirror - first, yy, left + rightEnd - 1, yy, outline, nullptr, nullptr,
                             nullptr, nullptr);
            }
        }
    }
}
