#include "raster.h"

#include <algorithm>
#include <cstring>

namespace {

typedef __int128 Wide;

// Floor and ceiling of n / d for d > 0.
template <typename W> W FloorDiv(W n, W d)
{
    W q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

template <typename W> W CeilDiv(W n, W d)
{
    W q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

// Four pixels per store: the compiler turns this into vector stores.
typedef std::uint32_t Quad __attribute__((vector_size(16)));

inline void FillRun(std::uint32_t* p, long count, std::uint32_t pixel)
{
#if defined(__x86_64__)
    // The string store fills long runs as fast as memset fills bytes,
    // faster than vector stores on processors with fast string operations.
    if (count >= 64) {
        unsigned long n = static_cast<unsigned long>(count);
        asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(pixel) : "memory");
        return;
    }
#endif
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

// Coordinates below this magnitude keep every product of the line setup
// within 64 bits.
const long long kSmall = 1ll << 29;

// Ellipses wider or higher than this are not drawn (see gdi_Ellipse).
const long long kMaxEllipseSide = 1ll << 20;

inline long long Abs(long long v)
{
    return v < 0 ? -v : v;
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
//
// W is the arithmetic of the setup: 64 bits when every coordinate is small,
// 128 bits otherwise, so a short line pays for no wide division.
namespace {

template <typename W>
bool LineSteps(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel,
               int* boxLeft, int* boxTop, int* boxRight, int* boxBottom)
{
    const long long dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = Abs(dx) >= Abs(dy);
    // Major axis: a; minor axis: b.
    const long long a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    const long long da = xMajor ? dx : dy, db = xMajor ? dy : dx;
    const long long aLimit = xMajor ? target.width : target.height;
    const long long bLimit = xMajor ? target.height : target.width;
    const int sa = da > 0 ? 1 : -1, sb = db > 0 ? 1 : -1;
    const long long n = Abs(da); // steps, the end point excluded
    const long long m = Abs(db);
    const long long bias = sb < 0 ? n : n - 1; // ties go to the smaller coordinate
    const W twoN = W(2) * n, twoM = W(2) * m;

    // Steps whose major coordinate lies inside.
    W first = 0, last = n - 1;
    if (sa > 0) {
        first = std::max<W>(first, -a0);
        last = std::min<W>(last, aLimit - 1 - a0);
    } else {
        first = std::max<W>(first, a0 - (aLimit - 1));
        last = std::min<W>(last, a0);
    }
    // Steps whose minor offset lies in [lo, hi].
    const W lo = sb > 0 ? -b0 : b0 - (bLimit - 1);
    const W hi = sb > 0 ? bLimit - 1 - b0 : b0;
    if (m == 0) {
        if (lo > 0 || hi < 0)
            return false;
    } else if (lo > 0 || hi < m) {
        // offset(i) = floor((2 i m + bias) / 2n); nothing to solve when
        // every offset the line reaches (0 to m) is inside.
        first = std::max(first, CeilDiv<W>(twoN * lo - bias, twoM));
        last = std::min(last, FloorDiv<W>(twoN * (hi + 1) - 1 - bias, twoM));
    }
    if (first > last)
        return false;

    long long offset = 0, error = bias; // bias < 2n: the offset of step 0 is 0
    if (first != 0) {
        const W start = twoM * first + bias;
        offset = (long long)(start / twoN);
        error = (long long)(start - W(offset) * twoN); // in [0, 2n)
    }
    const long long step2m = (long long)twoM, step2n = (long long)twoN;
    const long aStride = xMajor ? sa : sa * target.pitch;
    const long bStride = xMajor ? sb * target.pitch : sb;
    const long long fa = a0 + sa * (long long)first, fb = b0 + sb * offset;
    std::uint32_t* p = target.bits + (xMajor ? fb * target.pitch + fa : fa * target.pitch + fb);
    long long count = (long long)(last - first) + 1;
    if (m == 0) {
        if (xMajor) {
            // A horizontal run: filled from its left end.
            FillRun(sa > 0 ? p : p - (count - 1), long(count), pixel);
        } else {
            for (; count > 0; --count, p += aStride)
                *p = pixel;
        }
    } else {
        // The minor step is taken without a branch: on a slanted line it
        // comes at no predictable rhythm.
        for (; count > 0; --count) {
            *p = pixel;
            error += step2m;
            const bool carry = error >= step2n;
            error -= carry ? step2n : 0;
            p += aStride + (carry ? bStride : 0);
        }
    }
    if (boxLeft) {
        // The last drawn step, for the changed area.
        const long long lb = m == 0 ? fb : b0 + sb * (long long)((twoM * last + bias) / twoN);
        const long long la = a0 + sa * (long long)last;
        const long long ax = xMajor ? fa : fb, ay = xMajor ? fb : fa;
        const long long bx = xMajor ? la : lb, by = xMajor ? lb : la;
        *boxLeft = int(std::min(ax, bx));
        *boxRight = int(std::max(ax, bx)) + 1;
        *boxTop = int(std::min(ay, by));
        *boxBottom = int(std::max(ay, by)) + 1;
    }
    return true;
}

} // namespace

bool gdi_Line(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel,
              int* boxLeft, int* boxTop, int* boxRight, int* boxBottom)
{
    if (x0 == x1 && y0 == y1)
        return false;
    if (Abs(x0) < kSmall && Abs(y0) < kSmall && Abs(x1) < kSmall && Abs(y1) < kSmall)
        return LineSteps<long long>(target, x0, y0, x1, y1, pixel, boxLeft, boxTop, boxRight, boxBottom);
    return LineSteps<Wide>(target, x0, y0, x1, y1, pixel, boxLeft, boxTop, boxRight, boxBottom);
}

#include "ellipse_shape.h"

#include <vector>

namespace {

// The top half's runs of an ellipse outline, [first, last] per row, as
// gdi_EllipseQuadrant gives them. A frame draws many ellipses of the same
// few sizes, so the runs of sizes seen before are kept rather than worked
// out again: a table indexed by the low bits of width and height, whose
// entries point into one pool that is emptied when it reaches its budget.
class QuadrantCache {
public:
    // Runs of a w x h box as pairs (first, last), row 0 first.
    const std::int32_t* Runs(long long w, long long h)
    {
        const std::size_t rows = std::size_t((h + 1) / 2);
        if (w > kMaxCachedSide || h > kMaxCachedSide) {
            Compute(w, h, 0, &scratch);
            return scratch.data();
        }
        Entry& entry = entries[std::size_t((w & 63) << 6 | (h & 63))];
        if (entry.w == w && entry.h == h)
            return pool.data() + entry.offset;
        if (pool.size() + rows * 2 > kBudget) {
            pool.clear();
            for (Entry& e : entries)
                e = Entry();
        }
        entry = Entry{w, h, pool.size()};
        Compute(w, h, pool.size(), &pool);
        return pool.data() + entry.offset;
    }

private:
    // Sides up to this keep the runs in 32 bits and one entry small.
    static const long long kMaxCachedSide = 4096;
    static const std::size_t kBudget = std::size_t(1) << 20; // values, 4 MB

    struct Entry {
        long long w = 0, h = 0; // 0: empty
        std::size_t offset = 0;
    };

    // Puts the runs at runs[at...].
    void Compute(long long w, long long h, std::size_t at, std::vector<std::int32_t>* runs)
    {
        const std::size_t rows = std::size_t((h + 1) / 2);
        firsts.resize(rows);
        lasts.resize(rows);
        gdi_EllipseQuadrant(w, h, firsts.data(), lasts.data());
        runs->resize(at + rows * 2);
        std::int32_t* out = runs->data() + at;
        for (std::size_t y = 0; y < rows; ++y) {
            out[2 * y] = std::int32_t(firsts[y]);
            out[2 * y + 1] = std::int32_t(lasts[y]);
        }
    }

    Entry entries[64 * 64];
    std::vector<std::int32_t> pool;
    std::vector<long long> firsts, lasts;
    std::vector<std::int32_t> scratch;
};

// A run of an outline, mostly a few pixels long.
inline void PutRun(std::uint32_t* p, long count, std::uint32_t pixel)
{
    if (count > 16) {
        FillRun(p, count, pixel);
        return;
    }
    for (long i = 0; i < count; ++i)
        p[i] = pixel;
}

// Columns [x0, x1] of row y, clipped to the target's columns.
inline void Span(const gdi_Target& target, long long y, long long x0, long long x1, std::uint32_t pixel)
{
    x0 = std::max<long long>(x0, 0);
    x1 = std::min<long long>(x1, target.width - 1);
    if (x0 <= x1)
        PutRun(target.bits + y * target.pitch + x0, long(x1 - x0 + 1), pixel);
}

} // namespace

// Each row of the outline is one run per side, [first, last] and its
// mirror, which stops where the left run reached the centre; the inside is
// the span between them. Every row of the box is written once, so the
// order of rows and runs does not matter.
void gdi_Ellipse(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 bool drawOutline, std::uint32_t outline, bool fillInside, std::uint32_t inside)
{
    const long long w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || (w == 1 && h == 1))
        return;
    // Far outside: nothing of it can show.
    if (right <= 0 || bottom <= 0 || left >= target.width || top >= target.height)
        return;
    // The shape of a box this large would take longer than many frames to
    // work out, and its table would not fit in memory: such a box (far
    // beyond any screen) is not drawn.
    if (w > kMaxEllipseSide || h > kMaxEllipseSide)
        return;
    static QuadrantCache quadrants;
    const std::int32_t* runs = quadrants.Runs(w, h);
    const long long rows = (h + 1) / 2;
    const long long mirror = w - 1;
    if (left >= 0 && top >= 0 && right <= target.width && bottom <= target.height) {
        // Wholly inside: no clipping, row by row from both ends.
        const long pitch = target.pitch;
        std::uint32_t* upper = target.bits + top * pitch + left;
        std::uint32_t* lower = target.bits + (bottom - 1) * pitch + left;
        for (long long y = 0; y < rows; ++y, upper += pitch, lower -= pitch) {
            const long first = runs[2 * y], last = runs[2 * y + 1];
            const long rightStart = std::max<long>(long(mirror) - last, last + 1);
            const long rightEnd = long(mirror) - first;
            std::uint32_t* row = upper;
            for (int k = 0; k < (upper == lower ? 1 : 2); ++k, row = lower) {
                if (fillInside && rightStart > last + 1)
                    PutRun(row + last + 1, rightStart - last - 1, inside);
                if (drawOutline) {
                    PutRun(row + first, last - first + 1, outline);
                    if (rightStart <= rightEnd)
                        PutRun(row + rightStart, rightEnd - rightStart + 1, outline);
                }
            }
        }
        return;
    }
    // Only the rows of the top half whose row, or mirrored row, is inside.
    for (long long y = 0; y < rows; ++y) {
        const long long upper = top + y, lower = top + (h - 1 - y);
        const bool upperInside = upper >= 0 && upper < target.height;
        const bool lowerInside = lower != upper && lower >= 0 && lower < target.height;
        if (!upperInside && !lowerInside)
            continue;
        const long long first = runs[2 * y], last = runs[2 * y + 1];
        const long long rightStart = std::max(mirror - last, last + 1);
        const long long rightEnd = mirror - first;
        for (int k = 0; k < 2; ++k) {
            if (!(k == 0 ? upperInside : lowerInside))
                continue;
            const long long yy = k == 0 ? upper : lower;
            if (fillInside && rightStart > last + 1)
                Span(target, yy, left + last + 1, left + rightStart - 1, inside);
            if (drawOutline) {
                Span(target, yy, left + first, left + last, outline);
                if (rightStart <= rightEnd)
                    Span(target, yy, left + rightStart, left + rightEnd, outline);
            }
        }
    }
}
