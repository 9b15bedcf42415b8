#include "raster.h"

#include "ellipse_shape.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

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

inline long long Abs(long long v)
{
    return v < 0 ? -v : v;
}

// Four pixels per store: the compiler turns this into vector stores.
typedef std::uint32_t Quad __attribute__((vector_size(16)));

inline void FillRun(std::uint32_t* p, long count, std::uint32_t pixel)
{
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
    // The string store fills long runs as fast as memset fills bytes,
    // faster than vector stores on processors with fast string operations.
    // (Not under AddressSanitizer, which sees only the stores below.)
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

// --- lines ---------------------------------------------------------------------
//
// A line is walked along its major axis, one pixel per step; the minor
// coordinate at step i is i * minorLength / majorLength rounded to the
// nearest integer, a tie going to the smaller screen coordinate. That
// closed form lets the visible steps be found by solving inequalities, and
// walking from the first visible step with the same error term gives the
// same pixels as walking from the start.

// Coordinates below this magnitude keep every product of the line setup
// within 64 bits, so a line on screen pays for no wide division.
const long long kSmall = 1ll << 29;

// The visible steps of a line, walked so that the row never decreases
// (from the last visible step back to the first when the line rises), so
// that it can be drawn a band of rows at a time.
struct LineWalk {
    std::ptrdiff_t at;         // pixel index of the current step
    long long error;           // error term of the current step, in [0, 2n)
    long long step2m, step2n;  // what the error gains per step, and its wrap
    long long steps;           // steps left, the current one included
    std::ptrdiff_t aStride;    // index change along the major axis, per step
    std::ptrdiff_t bStride;    // index change along the minor axis, per wrap
    long long row;             // row of the current step
    long long lastRow;         // row of the final step
    bool xMajor, slanted;
    // The visible end steps, for the changed area.
    long long x0, y0, x1, y1;
};

template <typename W>
bool SetUpLine(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, LineWalk* walk)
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

    // Offset and error term at the first and at the last visible step.
    long long firstOffset = 0, firstError = bias; // bias < 2n: step 0 has offset 0
    if (first != 0) {
        const W start = twoM * first + bias;
        firstOffset = (long long)(start / twoN);
        firstError = (long long)(start - W(firstOffset) * twoN);
    }
    long long lastOffset = 0, lastError = bias;
    if (m != 0) {
        const W end = twoM * last + bias;
        lastOffset = (long long)(end / twoN);
        lastError = (long long)(end - W(lastOffset) * twoN);
    }
    const long long fa = a0 + sa * (long long)first, fb = b0 + sb * firstOffset;
    const long long la = a0 + sa * (long long)last, lb = b0 + sb * lastOffset;
    walk->x0 = xMajor ? fa : fb;
    walk->y0 = xMajor ? fb : fa;
    walk->x1 = xMajor ? la : lb;
    walk->y1 = xMajor ? lb : la;

    const std::ptrdiff_t aStride = xMajor ? sa : sa * target.pitch;
    const std::ptrdiff_t bStride = xMajor ? sb * target.pitch : sb;
    const bool rising = xMajor ? (m != 0 && sb < 0) : sa < 0;
    walk->step2m = (long long)twoM;
    walk->step2n = (long long)twoN;
    walk->steps = (long long)(last - first) + 1;
    walk->xMajor = xMajor;
    walk->slanted = m != 0;
    if (!rising) {
        walk->at = std::ptrdiff_t(walk->y0) * target.pitch + std::ptrdiff_t(walk->x0);
        walk->error = firstError;
        walk->aStride = aStride;
        walk->bStride = bStride;
        walk->row = walk->y0;
        walk->lastRow = walk->y1;
    } else {
        // Walking back, the error term counts from the other end: with
        // e' = 2n - 1 - e, a step back is the same add-and-wrap as a step on.
        walk->at = std::ptrdiff_t(walk->y1) * target.pitch + std::ptrdiff_t(walk->x1);
        walk->error = walk->step2n - 1 - lastError;
        walk->aStride = -aStride;
        walk->bStride = -bStride;
        walk->row = walk->y1;
        walk->lastRow = walk->y0;
    }
    return true;
}

bool SetUpLine(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, LineWalk* walk)
{
    if (x0 == x1 && y0 == y1)
        return false;
    if (Abs(x0) < kSmall && Abs(y0) < kSmall && Abs(x1) < kSmall && Abs(y1) < kSmall)
        return SetUpLine<long long>(target, x0, y0, x1, y1, walk);
    return SetUpLine<Wide>(target, x0, y0, x1, y1, walk);
}

// One step along a slanted line, the error term kept less 2n (in [-2n, 0)):
// the step wraps when the error reaches 0, and then also moves along the
// minor axis. Selected, not branched on: the wraps come at no rhythm the
// processor could predict.
// Each step then waits on one add and one select, where the error term
// kept in [0, 2n) would wait on an add, a compare and a subtraction.
// rowsLeft counts the wraps down (a line along x changes rows there).
inline void StepOn(long long& error, std::ptrdiff_t& at, long long& rowsLeft, long long step2m, long long step2n,
                   std::ptrdiff_t aStride, std::ptrdiff_t abStride)
{
    long long next = error + step2m;
    const long long wrapped = next - step2n;
    std::ptrdiff_t on = at + aStride;
    const std::ptrdiff_t onWrapped = at + abStride;
    long long rows = rowsLeft;
    const long long rowsWrapped = rowsLeft - 1;
#if defined(__x86_64__)
    // The compiler would branch here.
    asm("test %[next], %[next]\n\t"
        "cmovns %[wrapped], %[next]\n\t"
        "cmovns %[onWrapped], %[on]\n\t"
        "cmovns %[rowsWrapped], %[rows]"
        : [next] "+r"(next), [on] "+r"(on), [rows] "+r"(rows)
        : [wrapped] "r"(wrapped), [onWrapped] "r"(onWrapped), [rowsWrapped] "r"(rowsWrapped)
        : "cc");
#else
    if (next >= 0) {
        next = wrapped;
        on = onWrapped;
        rows = rowsWrapped;
    }
#endif
    error = next;
    at = on;
    rowsLeft = rows;
}

// Draws the steps of the walk that lie in rows before rowEnd.
void WalkLine(const gdi_Target& target, LineWalk& w, long long rowEnd, std::uint32_t pixel)
{
    if (w.steps <= 0 || w.row >= rowEnd)
        return;
    std::uint32_t* const bits = target.bits;
    std::ptrdiff_t at = w.at;
    if (!w.slanted && w.xMajor) {
        // A horizontal run: filled from its left end.
        FillRun(bits + (w.aStride > 0 ? at : at - std::ptrdiff_t(w.steps - 1)), long(w.steps), pixel);
        w.steps = 0;
        return;
    }
    if (!w.xMajor) {
        // One row per step.
        const long long count = std::min(w.steps, rowEnd - w.row);
        if (!w.slanted) {
            for (long long i = 0; i < count; ++i, at += w.aStride)
                bits[at] = pixel;
        } else {
            long long error = w.error - w.step2n;
            const long long step2m = w.step2m, step2n = w.step2n;
            const std::ptrdiff_t aStride = w.aStride, abStride = w.aStride + w.bStride;
            long long wraps = 0; // not needed: one row per step
            for (long long i = 0; i < count; ++i) {
                bits[at] = pixel;
                StepOn(error, at, wraps, step2m, step2n, aStride, abStride);
            }
            w.error = error + w.step2n;
        }
        w.row += count;
        w.steps -= count;
        w.at = at;
        return;
    }
    // Slanted along x: the row changes where the error wraps.
    long long error = w.error, steps = w.steps, rowsLeft = rowEnd - w.row;
    if (w.step2n >= 8 * w.step2m) {
        // Runs of eight pixels and more in a row: one run at a time, its
        // length the steps up to and including the one where the error wraps.
        while (steps > 0 && rowsLeft > 0) {
            const long long run = std::min(steps, (w.step2n - error + w.step2m - 1) / w.step2m);
            FillRun(bits + (w.aStride > 0 ? at : at - std::ptrdiff_t(run - 1)), long(run), pixel);
            at += std::ptrdiff_t(run) * w.aStride;
            error += run * w.step2m;
            steps -= run;
            if (error >= w.step2n) {
                error -= w.step2n;
                at += w.bStride;
                --rowsLeft;
            }
        }
    }
    error -= w.step2n;
    const long long step2m = w.step2m, step2n = w.step2n;
    const std::ptrdiff_t aStride = w.aStride, abStride = w.aStride + w.bStride;
    while (steps > 0 && rowsLeft > 0) {
        bits[at] = pixel;
        StepOn(error, at, rowsLeft, step2m, step2n, aStride, abStride);
        --steps;
    }
    w.error = error + w.step2n;
    w.row = rowEnd - rowsLeft;
    w.steps = steps;
    w.at = at;
}

// --- ellipses ------------------------------------------------------------------

// Ellipses wider or higher than this are not drawn (see gdi_Ellipse).
const long long kMaxEllipseSide = 1ll << 20;

// The top half's runs of an ellipse outline, [first, last] per row, as
// gdi_EllipseQuadrant gives them. A frame draws many ellipses of the same
// few sizes, so the runs of sizes seen before are kept rather than worked
// out again: a table indexed by the low bits of width and height, whose
// entries point into one pool that is emptied when it reaches its budget.
class QuadrantCache {
public:
    // Runs of a w x h box as pairs (first, last), row 0 first, or null
    // when there is no memory to work them out in. A size the cache has no
    // room for is worked out aside, as an outsized one is.
    const std::int32_t* Runs(long long w, long long h)
    {
        std::size_t at;
        if (Place(w, h, &at))
            return pool.data() + at;
        return Aside(w, h);
    }

    // Where the runs of a w x h box start in the pool (Pool()), false when
    // they are not there: outsized, no memory, or the pool full while a
    // batch holds it. A pool that is full is emptied first, unless held.
    bool Place(long long w, long long h, std::size_t* at)
    {
        const std::size_t rows = std::size_t((h + 1) / 2);
        if (w > kMaxCachedSide || h > kMaxCachedSide)
            return false;
        Entry& entry = entries[std::size_t((w & 63) << 6 | (h & 63))];
        if (entry.w == w && entry.h == h) {
            *at = entry.offset;
            return true;
        }
        if (pool.size() + rows * 2 > kBudget) {
            if (held)
                return false;
            pool.clear();
            for (Entry& e : entries)
                e = Entry();
        }
        const std::size_t offset = pool.size();
        if (!Compute(w, h, offset, &pool))
            return false;
        entry = Entry{w, h, offset};
        *at = offset;
        return true;
    }

    // The runs worked out apart from the pool, good until the next call;
    // null without memory for them.
    const std::int32_t* Aside(long long w, long long h)
    {
        return Compute(w, h, 0, &scratch) ? scratch.data() : nullptr;
    }

    // While held, the pool keeps every shape in it (new ones may still go
    // in while there is room), so a batch can draw from it in place.
    void Hold(bool hold) { held = hold; }
    const std::int32_t* Pool() const { return pool.data(); }

    // Forgets every shape and gives back the memory they took.
    void Release()
    {
        for (Entry& e : entries)
            e = Entry();
        std::vector<std::int32_t>().swap(pool);
        std::vector<long long>().swap(firsts);
        std::vector<long long>().swap(lasts);
        std::vector<std::int32_t>().swap(scratch);
    }

private:
    // Sides up to this keep the runs in 32 bits and one entry small.
    static const long long kMaxCachedSide = 4096;
    static const std::size_t kBudget = std::size_t(1) << 20; // values, 4 MB

    struct Entry {
        long long w = 0, h = 0; // 0: empty
        std::size_t offset = 0;
    };

    // Puts the runs at runs[at...]; false, with nothing changed that
    // matters, when there is no room.
    bool Compute(long long w, long long h, std::size_t at, std::vector<std::int32_t>* runs)
    {
        const std::size_t rows = std::size_t((h + 1) / 2);
        if (!gdi_Reserve(firsts, rows) || !gdi_Reserve(lasts, rows) || !gdi_Reserve(*runs, at + rows * 2))
            return false;
        firsts.resize(rows);
        lasts.resize(rows);
        gdi_EllipseQuadrant(w, h, firsts.data(), lasts.data());
        runs->resize(at + rows * 2);
        std::int32_t* out = runs->data() + at;
        for (std::size_t y = 0; y < rows; ++y) {
            out[2 * y] = std::int32_t(firsts[y]);
            out[2 * y + 1] = std::int32_t(lasts[y]);
        }
        return true;
    }

    Entry entries[64 * 64];
    bool held = false;
    std::vector<std::int32_t> pool;
    std::vector<long long> firsts, lasts;
    std::vector<std::int32_t> scratch;
};

QuadrantCache& Quadrants()
{
    static QuadrantCache quadrants;
    return quadrants;
}

// Whether anything of the ellipse can show (see gdi_Ellipse).
bool EllipseDrawable(const gdi_Target& target, long long left, long long top, long long right, long long bottom)
{
    const long long w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || (w == 1 && h == 1))
        return false;
    if (right <= 0 || bottom <= 0 || left >= target.width || top >= target.height)
        return false;
    return w <= kMaxEllipseSide && h <= kMaxEllipseSide;
}

// Columns [x0, x1] of row y, clipped to the target's columns.
inline void Span(const gdi_Target& target, long long y, long long x0, long long x1, std::uint32_t pixel)
{
    x0 = std::max<long long>(x0, 0);
    x1 = std::min<long long>(x1, target.width - 1);
    if (x0 <= x1)
        PutRun(target.bits + std::ptrdiff_t(y) * target.pitch + x0, long(x1 - x0 + 1), pixel);
}

// The rows of the ellipse in [rowBegin, rowEnd). Each row of the outline is
// one run per side, [first, last] and its mirror, which stops where the
// left run reached the centre; the inside is the span between them.
void EllipseRows(const gdi_Target& target, const gdi_Op& e, const std::int32_t* runs, long long rowBegin,
                 long long rowEnd)
{
    const long long left = e.x0, top = e.y0, right = e.x1, bottom = e.y1;
    const long long h = bottom - top, rows = (h + 1) / 2, mirror = right - left - 1;
    const long long r0 = std::max({top, rowBegin, 0ll});
    const long long r1 = std::min({bottom, rowEnd, (long long)target.height});
    // Read once: the compiler cannot tell that the pixel stores leave them be.
    const std::uint32_t outline = e.pixel, inside = e.inside;
    const bool drawOutline = e.drawOutline, fillInside = e.fillInside;
    if (left >= 0 && right <= target.width) {
        // Whole rows: no clipping.
        const std::ptrdiff_t pitch = target.pitch;
        std::uint32_t* row = target.bits + std::ptrdiff_t(r0) * pitch + left;
        for (long long r = r0; r < r1; ++r, row += pitch) {
            const long long k = r - top, q = k < rows ? k : h - 1 - k;
            const long long first = runs[2 * q], last = runs[2 * q + 1];
            const long long rightStart = std::max(mirror - last, last + 1), rightEnd = mirror - first;
            if (fillInside && rightStart > last + 1)
                PutRun(row + last + 1, long(rightStart - last - 1), inside);
            if (drawOutline) {
                PutRun(row + first, long(last - first + 1), outline);
                if (rightStart <= rightEnd)
                    PutRun(row + rightStart, long(rightEnd - rightStart + 1), outline);
            }
        }
        return;
    }
    for (long long r = r0; r < r1; ++r) {
        const long long k = r - top, q = k < rows ? k : h - 1 - k;
        const long long first = runs[2 * q], last = runs[2 * q + 1];
        const long long rightStart = std::max(mirror - last, last + 1);
        const long long rightEnd = mirror - first;
        if (fillInside && rightStart > last + 1)
            Span(target, r, left + last + 1, left + rightStart - 1, inside);
        if (drawOutline) {
            Span(target, r, left + first, left + last, outline);
            if (rightStart <= rightEnd)
                Span(target, r, left + rightStart, left + rightEnd, outline);
        }
    }
}

// --- batches -------------------------------------------------------------------

// Rows per band: a band's pixels stay in the cache while every figure that
// reaches into it is drawn.
const long long kBandBytes = 1024 * 1024;

// What a batch is drawn with, kept from one batch to the next.
struct Prepared {
    std::uint32_t op;
    // Line: its walk. Ellipse: where its runs start in the shape pool, or
    // with kOwnRuns in the batch's own copy.
    std::uint32_t extra;
    long long firstRow, lastRow;
};
const std::uint32_t kOwnRuns = 1u << 31;
// An ellipse taken out without memory for its shape: its whole box is.
const std::uint32_t kWholeBox = ~0u;
struct BatchScratch {
    std::vector<Prepared> prepared;
    std::vector<LineWalk> walks;
    std::vector<std::int32_t> runs;
    std::vector<std::uint32_t> bandStart, bandItems, fill;
};
BatchScratch& Scratch()
{
    static BatchScratch scratch;
    return scratch;
}

} // namespace

void gdi_ReleaseRasterMemory()
{
    Quadrants().Release();
    Scratch() = BatchScratch();
}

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

bool gdi_Line(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel,
              int* boxLeft, int* boxTop, int* boxRight, int* boxBottom)
{
    LineWalk walk;
    if (!SetUpLine(target, x0, y0, x1, y1, &walk))
        return false;
    WalkLine(target, walk, target.height, pixel);
    if (boxLeft) {
        *boxLeft = int(std::min(walk.x0, walk.x1));
        *boxRight = int(std::max(walk.x0, walk.x1)) + 1;
        *boxTop = int(std::min(walk.y0, walk.y1));
        *boxBottom = int(std::max(walk.y0, walk.y1)) + 1;
    }
    return true;
}

void gdi_Ellipse(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 bool drawOutline, std::uint32_t outline, bool fillInside, std::uint32_t inside)
{
    // A box far beyond any screen (wider or higher than kMaxEllipseSide) is
    // not drawn: its shape would take longer than many frames to work out,
    // and its table would not fit in memory.
    if (!EllipseDrawable(target, left, top, right, bottom))
        return;
    const gdi_Op e = {gdi_Op::Ellipse, drawOutline, fillInside, outline, inside, left, top, right, bottom};
    // Without memory for its shape the ellipse is not drawn.
    if (const std::int32_t* runs = Quadrants().Runs(right - left, bottom - top))
        EllipseRows(target, e, runs, 0, target.height);
}

namespace {

// A figure as it is taken out: the same pixels drawn in the background's.
gdi_Op Erasing(const gdi_Op& op, std::uint32_t pixel)
{
    gdi_Op e = op;
    e.pixel = e.inside = pixel;
    return e;
}

// Takes a figure out at once. An ellipse whose shape there is no memory for
// takes its whole box with it: around it, there is only background there.
void EraseOp(const gdi_Op& op, std::uint32_t pixel, const gdi_Target& target)
{
    if (op.kind == gdi_Op::Ellipse && EllipseDrawable(target, op.x0, op.y0, op.x1, op.y1)) {
        if (const std::int32_t* runs = Quadrants().Runs(op.x1 - op.x0, op.y1 - op.y0))
            EllipseRows(target, Erasing(op, pixel), runs, 0, target.height);
        else
            gdi_FillBox(target, op.x0, op.y0, op.x1, op.y1, pixel);
        return;
    }
    gdi_DrawOp(Erasing(op, pixel), target);
}

} // namespace

void gdi_DrawOp(const gdi_Op& op, const gdi_Target& target)
{
    switch (op.kind) {
    case gdi_Op::Line: gdi_Line(target, op.x0, op.y0, op.x1, op.y1, op.pixel, nullptr, nullptr, nullptr, nullptr); break;
    case gdi_Op::Box: gdi_FillBox(target, op.x0, op.y0, op.x1, op.y1, op.pixel); break;
    case gdi_Op::Ellipse:
        gdi_Ellipse(target, op.x0, op.y0, op.x1, op.y1, op.drawOutline, op.pixel, op.fillInside, op.inside);
        break;
    }
}

// Every figure is prepared once: lines clipped and set up to walk down the
// rows, ellipses given their runs, rows worked out. Then band by band, each
// figure that reaches into the band draws its rows there, in the order the
// figures came, so every pixel ends with the value of the last figure that
// drew it, as when drawing each call at once.
void gdi_FlushBatch(gdi_Batch& batch, const gdi_Target& target, std::size_t first, const gdi_Erase* erase)
{
    BatchScratch& scratch = Scratch();
    std::vector<Prepared>& prepared = scratch.prepared;
    std::vector<LineWalk>& walks = scratch.walks;
    std::vector<std::int32_t>& runs = scratch.runs;
    std::vector<std::uint32_t>& bandStart = scratch.bandStart;
    std::vector<std::uint32_t>& bandItems = scratch.bandItems;
    std::vector<std::uint32_t>& fill = scratch.fill;
    prepared.clear();
    walks.clear();
    runs.clear();
    const long long height = target.height;
    const long long rowBytes = std::max(1ll, (long long)target.pitch * 4);
    const long long bandRows = std::max(8ll, kBandBytes / rowBytes);
    const std::size_t bands = std::size_t((height + bandRows - 1) / bandRows);
    // The figures taken out come first, numbered from 0; those of the batch
    // after them.
    first = std::min(first, batch.ops.size());
    const std::vector<gdi_Op> none;
    const std::vector<gdi_Op>& taken = erase && erase->figures ? *erase->figures : none;
    const std::size_t takenFirst = erase ? std::min(erase->first, taken.size()) : 0;
    const std::size_t erasing = taken.size() - takenFirst;
    const std::uint32_t background = erase ? erase->pixel : 0;
    const std::size_t total = erasing + (batch.ops.size() - first);
    auto opAt = [&](std::size_t k) -> const gdi_Op& {
        return k < erasing ? taken[takenFirst + k] : batch.ops[first + (k - erasing)];
    };
    // Room for everything but the band lists, whose size is known only
    // once the figures are prepared.
    std::size_t lines = 0;
    for (std::size_t k = 0; k < total; ++k)
        lines += opAt(k).kind == gdi_Op::Line;
    bool room = total <= kOwnRuns && gdi_Reserve(prepared, total) && gdi_Reserve(walks, lines) &&
                gdi_Reserve(bandStart, bands + 1) && gdi_Reserve(fill, bands);
    // Shapes the cache has stay where they are until the batch is drawn.
    QuadrantCache& quadrants = Quadrants();
    struct Held {
        QuadrantCache& cache;
        explicit Held(QuadrantCache& c) : cache(c) { cache.Hold(true); }
        ~Held() { cache.Hold(false); }
    } held(quadrants);
    for (std::size_t i = 0; room && i < total; ++i) {
        const gdi_Op& op = opAt(i);
        Prepared p = {std::uint32_t(i), 0, 0, 0};
        if (op.kind == gdi_Op::Line) {
            LineWalk walk;
            if (!SetUpLine(target, op.x0, op.y0, op.x1, op.y1, &walk))
                continue;
            p.extra = std::uint32_t(walks.size());
            p.firstRow = walk.row;
            p.lastRow = walk.lastRow;
            walks.push_back(walk);
        } else if (op.kind == gdi_Op::Box) {
            const long long top = std::max(op.y0, 0ll), bottom = std::min(op.y1, height);
            if (top >= bottom || std::max(op.x0, 0ll) >= std::min(op.x1, (long long)target.width))
                continue;
            p.firstRow = top;
            p.lastRow = bottom - 1;
        } else {
            if (!EllipseDrawable(target, op.x0, op.y0, op.x1, op.y1))
                continue;
            const long long w = op.x1 - op.x0, h = op.y1 - op.y0;
            std::size_t at;
            if (quadrants.Place(w, h, &at)) {
                p.extra = std::uint32_t(at); // drawn from the held pool in place
            } else if (const std::int32_t* shape = quadrants.Aside(w, h); !shape) {
                if (i >= erasing)
                    continue; // no memory for its shape: not drawn, as at once
                p.extra = kWholeBox;
            } else {
                // Copied: the next shape worked out aside replaces it.
                const std::size_t values = std::size_t(2 * ((h + 1) / 2));
                if (!gdi_Reserve(runs, runs.size() + values)) {
                    room = false;
                    break;
                }
                p.extra = kOwnRuns | std::uint32_t(runs.size());
                runs.insert(runs.end(), shape, shape + values);
            }
            p.firstRow = std::max(op.y0, 0ll);
            p.lastRow = std::min(op.y1, height) - 1;
        }
        prepared.push_back(p);
    }
    // The figures of each band, in order: counted, then placed.
    if (room) {
        bandStart.assign(bands + 1, 0);
        for (const Prepared& p : prepared)
            for (long long b = p.firstRow / bandRows; b <= p.lastRow / bandRows; ++b)
                ++bandStart[std::size_t(b) + 1];
        for (std::size_t b = 0; b < bands; ++b)
            bandStart[b + 1] += bandStart[b];
        room = gdi_Reserve(bandItems, bandStart[bands]);
    }
    if (!room) {
        // No memory for the bands: each figure drawn at once, in order,
        // gives the same pixels, only slower.
        for (std::size_t k = 0; k < erasing; ++k)
            EraseOp(opAt(k), background, target);
        for (std::size_t i = first; i < batch.ops.size(); ++i)
            gdi_DrawOp(batch.ops[i], target);
        return;
    }
    bandItems.resize(bandStart[bands]);
    const std::int32_t* const pool = quadrants.Pool(); // no shape goes in from here on
    fill.assign(bandStart.begin(), bandStart.end() - 1);
    for (std::size_t i = 0; i < prepared.size(); ++i)
        for (long long b = prepared[i].firstRow / bandRows; b <= prepared[i].lastRow / bandRows; ++b)
            bandItems[fill[std::size_t(b)]++] = std::uint32_t(i);
    for (std::size_t b = 0; b < bands; ++b) {
        const long long rowBegin = (long long)b * bandRows, rowEnd = std::min(height, rowBegin + bandRows);
        for (std::uint32_t k = bandStart[b]; k < bandStart[b + 1]; ++k) {
            const Prepared& p = prepared[bandItems[k]];
            const gdi_Op& op = opAt(p.op);
            const bool out = p.op < erasing;
            const std::uint32_t pixel = out ? background : op.pixel;
            switch (op.kind) {
            case gdi_Op::Line: WalkLine(target, walks[p.extra], rowEnd, pixel); break;
            case gdi_Op::Box:
                gdi_FillBox(target, op.x0, std::max(op.y0, rowBegin), op.x1, std::min(op.y1, rowEnd), pixel);
                break;
            case gdi_Op::Ellipse:
                if (p.extra == kWholeBox) {
                    gdi_FillBox(target, op.x0, std::max(op.y0, rowBegin), op.x1, std::min(op.y1, rowEnd), pixel);
                    break;
                }
                EllipseRows(target, out ? Erasing(op, pixel) : op,
                            (p.extra & kOwnRuns) ? runs.data() + (p.extra & ~kOwnRuns) : pool + p.extra, rowBegin,
                            rowEnd);
                break;
            }
        }
    }
}
