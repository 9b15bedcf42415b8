// The record of what changed in a lent bitmap's pixels since they were last
// presented, and drawing a batch only where it changes them.
//
// Pixels made by a batch that starts with a box over the whole bitmap do
// not depend on what was there before. Two such batches that begin with the
// same figures (the background) then differ only where a figure after
// those drew, in one batch or the other: that is what is presented again,
// and, where the memory holds the pixels of known figures, all that is
// drawn anew.
#include "objects.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// A put of a rectangle costs the display about as much as copying this many
// pixels more, so rectangles are joined when that adds fewer.
const long long kJoinSlack = 512;
// Rectangles kept at most; beyond that all of the bitmap counts as changed.
const std::size_t kMostRectangles = 1024;

inline long long Area(const RECT& r)
{
    return (long long)(r.right - r.left) * (r.bottom - r.top);
}

inline RECT Union(const RECT& a, const RECT& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline bool WorthJoining(const RECT& a, const RECT& b)
{
    const long long w = std::max(a.right, b.right) - std::min(a.left, b.left);
    const long long h = std::max(a.bottom, b.bottom) - std::min(a.top, b.top);
    return w * h <= Area(a) + Area(b) + kJoinSlack;
}

// All of the bitmap counts as changed, what it is made of still known.
void ChangedEverywhere(gdi_Damage& d)
{
    d.all = true;
    d.rects.clear();
    d.rectsArea = 0;
}

void ChangedAll(gdi_Damage& d)
{
    d.all = true;
    d.paintedKnown = false;
    d.taking = gdi_Damage::None;
    d.rects.clear();
    d.rectsArea = 0;
}

// Inclusive pixel bounds, clipped to the bitmap, put in rects: joined to
// one of the last few rectangles there when that is cheaper, as the figures
// of one shape come one after the other. *lowest becomes the index of the
// rectangle it went into when that is lower. False when there was no room.
bool Add(std::vector<RECT>& rects, const gdi_Object& bitmap, long long left, long long top, long long right,
         long long bottom, std::size_t* lowest = nullptr)
{
    left = std::max(left, 0ll);
    top = std::max(top, 0ll);
    right = std::min(right, (long long)bitmap.width - 1);
    bottom = std::min(bottom, (long long)bitmap.height - 1);
    if (left > right || top > bottom)
        return true;
    const RECT r = {LONG(left), LONG(top), LONG(right + 1), LONG(bottom + 1)};
    const std::size_t n = rects.size();
    for (std::size_t i = n; i > 0 && i + 4 > n; --i) {
        if (WorthJoining(rects[i - 1], r)) {
            rects[i - 1] = Union(rects[i - 1], r);
            if (lowest)
                *lowest = std::min(*lowest, i - 1);
            return true;
        }
    }
    if (n >= kMostRectangles || !gdi_Reserve(rects, n + 1))
        return false;
    rects.push_back(r);
    return true;
}

// Floor of n / d and what remains, for d > 0.
void DivideDown(__int128 n, long long d, long long* quotient, long long* remainder)
{
    if (n == (long long)n) { // most often: no wide division
        long long q = (long long)n / d, r = (long long)n % d;
        if (r < 0) {
            --q;
            r += d;
        }
        *quotient = q;
        *remainder = r;
        return;
    }
    __int128 q = n / d, r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
    *quotient = (long long)q;
    *remainder = (long long)r;
}

// Where a figure may draw, as rectangles put in marks. A line goes in
// pieces along its longer side, each as high (or wide) as the line's
// course over it, rounded out: a line has one pixel at each step along its
// longer side, its course rounded to the nearest (raster.cpp), and one
// rectangle would hold the whole slant. Pieces are about as long as makes
// each hold kJoinSlack pixels, so they pay for their puts; the course is
// followed piece by piece with a quotient and a remainder, no division.
// False when there was no room.
bool Mark(std::vector<RECT>& marks, const gdi_Object& bitmap, const gdi_Op& op, std::size_t* lowest = nullptr)
{
    const long long left = std::min(op.x0, op.x1), right = std::max(op.x0, op.x1);
    const long long top = std::min(op.y0, op.y1), bottom = std::max(op.y0, op.y1);
    if (op.kind != gdi_Op::Line || left == right || top == bottom ||
        (right - left + 1) * (bottom - top + 1) <= 2 * kJoinSlack)
        return Add(marks, bitmap, left, top, right, bottom, lowest);
    const bool across = right - left >= bottom - top; // the longer side
    // From the end with the smaller coordinate along the longer side (a),
    // the shorter (b) changing by rise over run.
    const bool forward = across ? op.x0 < op.x1 : op.y0 < op.y1;
    const long long a0 = forward ? (across ? op.x0 : op.y0) : (across ? op.x1 : op.y1);
    const long long b0 = forward ? (across ? op.y0 : op.x0) : (across ? op.y1 : op.x1);
    const long long run = across ? right - left : bottom - top;
    const long long rise = forward ? (across ? op.y1 - op.y0 : op.x1 - op.x0) : (across ? op.y0 - op.y1 : op.x0 - op.x1);
    const long long aLow = std::max(a0, 0ll);
    const long long aHigh = std::min(a0 + run, (long long)(across ? bitmap.width : bitmap.height) - 1);
    if (aLow > aHigh)
        return true;
    // A piece of length step holds about step * (step * |rise| / run) pixels.
    const long long wanted = kJoinSlack * run / (rise < 0 ? -rise : rise); // >= kJoinSlack
    const int log = 63 - __builtin_clzll((unsigned long long)wanted);
    const long long step = std::max(1ll << ((log + 1) / 2), (aHigh - aLow + 64) / 64);
    // b at a is b0 + rise * (a - a0) / run: its floor and what remains.
    long long q, r, stepQ, stepR, backQ, backR;
    DivideDown((__int128)rise * (aLow - a0), run, &q, &r);
    DivideDown((__int128)rise * step, run, &stepQ, &stepR);
    DivideDown(rise, run, &backQ, &backR);
    const long long bLow = std::min(b0, b0 + rise), bHigh = std::max(b0, b0 + rise);
    for (long long a = aLow; a <= aHigh; a += step) {
        const long long end = std::min(aHigh, a + step - 1);
        const long long floorStart = q, ceilStart = q + (r != 0);
        // On to the next piece's start, then back by one along a.
        q += stepQ;
        r += stepR;
        if (r >= run) {
            r -= run;
            ++q;
        }
        long long qEnd = q - backQ, rEnd = r - backR;
        if (rEnd < 0) {
            rEnd += run;
            --qEnd;
        }
        if (end != a + step - 1)
            DivideDown((__int128)rise * (end - a0), run, &qEnd, &rEnd); // the last piece, shorter
        const long long floorEnd = qEnd, ceilEnd = qEnd + (rEnd != 0);
        const long long lo = std::max(b0 + std::min(floorStart, floorEnd), bLow);
        const long long hi = std::min(b0 + std::max(ceilStart, ceilEnd), bHigh);
        if (!(across ? Add(marks, bitmap, a, lo, end, hi, lowest) : Add(marks, bitmap, lo, a, hi, end, lowest)))
            return false;
    }
    return true;
}
bool SameFigure(const gdi_Op& a, const gdi_Op& b)
{
    return a.kind == b.kind && a.drawOutline == b.drawOutline && a.fillInside == b.fillInside && a.pixel == b.pixel &&
           a.inside == b.inside && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Figures keep the pixels known while there is room to remember them.
const std::size_t kPaintedLimit = gdi_kBatchLimit;

// Marks the figures from first on, after those marked already.
bool MarkAll(std::vector<RECT>& marks, std::vector<std::uint32_t>& markStart, const gdi_Object& bitmap,
             const std::vector<gdi_Op>& figures, std::size_t first)
{
    if (!gdi_Reserve(markStart, markStart.size() + figures.size()))
        return false;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        std::size_t start = marks.size();
        if (i >= first && !Mark(marks, bitmap, figures[i], &start))
            return false;
        markStart.push_back(std::uint32_t(start));
    }
    return true;
}

// The first of the marks that hold what the figures from figure on (one of
// them at least) may have drawn. A figure's marks start where its first
// piece went, which may be a rectangle of a figure before it (joined): the
// marks from the lowest start of any of them on hold them all.
std::size_t FirstMark(const std::vector<std::uint32_t>& markStart, std::size_t figure)
{
    std::uint32_t from = markStart.back();
    for (std::size_t i = markStart.size(); i-- > figure;)
        from = std::min(from, markStart[i]);
    return from;
}

// The area of the marks from the first on, rectangles that overlap counted
// for each.
long long AreaFrom(const std::vector<RECT>& marks, std::size_t from)
{
    long long area = 0;
    for (std::size_t i = from; i < marks.size(); ++i)
        area += Area(marks[i]);
    return area;
}

// Puts into rects what the figures from figure on may have drawn, their
// areas added to *area. False (rects as they may be) when the areas come
// to mostArea or more, or there is no room.
bool AddMarked(std::vector<RECT>& rects, long long* area, long long mostArea, const std::vector<RECT>& marks,
               const std::vector<std::uint32_t>& markStart, std::size_t figure)
{
    if (figure >= markStart.size())
        return true;
    const std::size_t from = FirstMark(markStart, figure);
    *area += AreaFrom(marks, from);
    if (*area >= mostArea || rects.size() + (marks.size() - from) > 4 * kMostRectangles ||
        !gdi_Reserve(rects, rects.size() + (marks.size() - from)))
        return false;
    rects.insert(rects.end(), marks.begin() + std::ptrdiff_t(from), marks.end());
    return true;
}

// The area of what the figures from figure on may have drawn, as AddMarked
// counts it.
long long MarkedArea(const std::vector<RECT>& marks, const std::vector<std::uint32_t>& markStart, std::size_t figure)
{
    return figure < markStart.size() ? AreaFrom(marks, FirstMark(markStart, figure)) : 0;
}

// What the figures from figure on may have drawn, counted as changed since
// the last presentation. Rectangles that add up to the bitmap or more are
// put at a higher cost than the whole of it, and joining them costs more
// than marking: then all of it counts as changed.
void ChangedWhereMarked(gdi_Damage& d, const gdi_Object& bitmap, const std::vector<RECT>& marks,
                        const std::vector<std::uint32_t>& markStart, std::size_t figure)
{
    if (!d.all && !AddMarked(d.rects, &d.rectsArea, (long long)bitmap.width * bitmap.height, marks, markStart, figure))
        ChangedEverywhere(d);
}

std::size_t SameStart(const std::vector<gdi_Op>& a, const std::vector<gdi_Op>& b)
{
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t same = 0;
    while (same < most && SameFigure(a[same], b[same]))
        ++same;
    return same;
}

// Drawing only where the pixels change pays while that is at most this
// part of the bitmap (rectangles that overlap counted for each).
const long long kMostRedrawnPart = 2; // a half

// Whether a figure draws nothing but this pixel.
bool DrawsOnly(const gdi_Op& op, std::uint32_t pixel)
{
    if (op.kind != gdi_Op::Ellipse)
        return op.pixel == pixel;
    return (!op.drawOutline || op.pixel == pixel) && (!op.fillInside || op.inside == pixel);
}

// Figures of the shared start drawn again, at most, to take the old ones
// out rather than to fill the rectangles where they were.
const std::size_t kMostRedone = 8;

void JoinRectangles(std::vector<RECT>& rects, bool forPutting = false);

// The pixels are about to change: by the figures given, or anyhow.
//
// Pixels made by a batch that starts with a box over the whole bitmap do
// not depend on what was there before. Two such batches that begin with the
// same figures (the background) then differ only where a figure after
// those drew, in one batch or the other. Where each figure may draw is
// worked out once, for the batch that draws it, and kept for the next.
void NoteChange(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures)
{
    gdi_Damage* d = bitmap.damage.get();
    if (!d)
        return;
    d->taking = gdi_Damage::None;
    d->redrawPart = false;
    const bool tradedNow = d->tradedNow;
    d->tradedNow = false;
    if (!figures) {
        ChangedAll(*d);
        d->holds = gdi_Damage::Unknown;
        return;
    }
    if (coversAll) {
        const std::size_t same = d->paintedKnown ? SameStart(d->painted, *figures) : 0;
        // The first figure covers everything: only what comes after it is
        // ever told apart.
        d->newMarks.clear();
        d->newMarkStart.clear();
        const bool marked =
            figures->size() <= kPaintedLimit && MarkAll(d->newMarks, d->newMarkStart, bitmap, *figures, 1);
        if (same == 0 || !marked) {
            ChangedAll(*d); // (the first figure covers everything)
        } else {
            ChangedWhereMarked(*d, bitmap, d->marks, d->markStart, same);
            ChangedWhereMarked(*d, bitmap, d->newMarks, d->newMarkStart, same);
        }
        // The memory holds the pixels of figures known: drawn anew only
        // where those and these differ, the background there first.
        const bool fromPainted = d->holds == gdi_Damage::Painted && d->paintedKnown;
        const bool fromTraded = d->holds == gdi_Damage::Traded;
        const std::size_t heldSame = fromPainted ? same : fromTraded ? SameStart(d->traded, *figures) : 0;
        d->redrawErase = false;
        const long long most = (long long)bitmap.width * bitmap.height / kMostRedrawnPart;
        // Over a background of one pixel (the box over everything and
        // figures that draw only its pixel), the figures the memory holds
        // are taken out by drawing them over in that pixel, which writes
        // only the pixels they drew: for thin figures far fewer than the
        // rectangles around them hold, and those in the cache for the new
        // figures drawn there next.
        std::size_t plain = 1;
        while (plain < heldSame && DrawsOnly((*figures)[plain], figures->front().pixel))
            ++plain;
        if (marked && heldSame > 0 && heldSame - plain <= kMostRedone) {
            d->redrawPart = MarkedArea(fromPainted ? d->marks : d->tradedMarks,
                                       fromPainted ? d->markStart : d->tradedMarkStart, heldSame) +
                                MarkedArea(d->newMarks, d->newMarkStart, heldSame) <
                            most;
            // The figures taken out are those the memory holds: painted
            // when no trade came, else traded, which becomes painted below.
            d->redrawErase = true;
            d->eraseFrom = plain;
            d->erasePixel = figures->front().pixel;
        } else if (marked && heldSame > 0) {
            d->redraw.clear();
            long long area = 0;
            d->redrawPart =
                AddMarked(d->redraw, &area, most, fromPainted ? d->marks : d->tradedMarks,
                          fromPainted ? d->markStart : d->tradedMarkStart, heldSame) &&
                AddMarked(d->redraw, &area, most, d->newMarks, d->newMarkStart, heldSame);
            d->redrawSame = heldSame;
            // Where the figures of both moved a little, their marks overlap:
            // joined, those pixels are drawn once.
            if (d->redrawPart)
                JoinRectangles(d->redraw);
        }
        // What the window was given at a trade is what these pixels were.
        if (tradedNow) {
            d->traded.swap(d->painted);
            d->tradedMarks.swap(d->marks);
            d->tradedMarkStart.swap(d->markStart);
        }
        d->marks.swap(d->newMarks);
        d->markStart.swap(d->newMarkStart);
        d->paintedKnown = marked;
        d->holds = marked ? gdi_Damage::Painted : gdi_Damage::Unknown;
        d->taking = marked ? gdi_Damage::Replace : gdi_Damage::None;
        return;
    }
    const std::size_t before = d->markStart.size();
    const bool marked = d->paintedKnown && figures->size() <= kPaintedLimit - d->painted.size() &&
                        gdi_Reserve(d->painted, d->painted.size() + figures->size()) &&
                        MarkAll(d->marks, d->markStart, bitmap, *figures, 0);
    if (marked) {
        ChangedWhereMarked(*d, bitmap, d->marks, d->markStart, before);
        d->taking = gdi_Damage::Append;
        return;
    }
    // Added to what is known of the changes, but no longer what the
    // pixels are made of.
    d->paintedKnown = false;
    d->holds = gdi_Damage::Unknown;
    for (const gdi_Op& op : *figures) {
        if (!d->all && !Mark(d->rects, bitmap, op)) {
            ChangedAll(*d);
            break;
        }
    }
}

// Whether one put of both costs the display no more than a put of each:
// side by side on the same rows, it saves a request and those rows.
inline bool WorthPuttingAsOne(const RECT& a, const RECT& b)
{
    const long long w = std::max(a.right, b.right) - std::min(a.left, b.left);
    const long long h = std::max(a.bottom, b.bottom) - std::min(a.top, b.top);
    return gdi_PutCost(w, h) <= gdi_PutCost(a.right - a.left, a.bottom - a.top) +
                                    gdi_PutCost(b.right - b.left, b.bottom - b.top);
}

// Joins what is worth joining among all the rectangles, now that the
// changes of every figure are in: those of one frame and the frame before
// it meet where something moved a little. Those to be put are joined where
// that costs the display less; those to be drawn where few more pixels are.
void JoinRectangles(std::vector<RECT>& rects, bool forPutting)
{
    std::sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    std::size_t kept = 0;
    for (const RECT& r : rects) {
        bool joined = false;
        for (std::size_t i = kept; i > 0 && i + 16 > kept && !joined; --i) {
            if (forPutting ? WorthPuttingAsOne(rects[i - 1], r) : WorthJoining(rects[i - 1], r)) {
                rects[i - 1] = Union(rects[i - 1], r);
                joined = true;
            }
        }
        if (!joined)
            rects[kept++] = r;
    }
    rects.resize(kept);
}

void JoinRectangles(gdi_Damage& d, bool forConverting)
{
    JoinRectangles(d.rects, !forConverting);
    if (d.rects.size() > kMostRectangles)
        ChangedEverywhere(d);
}

void Presented(gdi_Damage& d)
{
    d.rects.clear();
    d.rectsArea = 0;
    d.all = false;
}

} // namespace

void gdi_NoteChange(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures)
{
    NoteChange(bitmap, coversAll, figures);
}

bool gdi_JoinChanges(gdi_Damage& damage, bool forConverting)
{
    if (!damage.all)
        JoinRectangles(damage, forConverting);
    return !damage.all;
}

void gdi_ChangesPresented(gdi_Damage& damage)
{
    Presented(damage);
}

namespace {
bool keepRecords = true;
}

// A figure moved by (dx, dy) draws the same pixels moved by as much (the
// rasteriser's steps and ties depend only on a figure's own course), so
// each rectangle is a target of its own with the figures moved into it.
void gdi_DrawWithin(const std::vector<gdi_Op>& figures, std::size_t count, const std::vector<RECT>& rects,
                    const gdi_Target& target)
{
    count = std::min(count, figures.size());
    for (const RECT& r : rects) {
        const gdi_Target within = {target.bits + std::ptrdiff_t(r.top) * target.pitch + r.left, int(r.right - r.left),
                                   int(r.bottom - r.top), target.pitch};
        for (std::size_t i = 0; i < count; ++i) {
            gdi_Op op = figures[i];
            // Figures that cannot reach the rectangle are left out at once.
            const long long left = std::min(op.x0, op.x1), right = std::max(op.x0, op.x1);
            const long long top = std::min(op.y0, op.y1), bottom = std::max(op.y0, op.y1);
            if (right < r.left || left >= r.right || bottom < r.top || top >= r.bottom)
                continue;
            op.x0 -= r.left;
            op.x1 -= r.left;
            op.y0 -= r.top;
            op.y1 -= r.top;
            gdi_DrawOp(op, within);
        }
    }
}

void gdi_KeepChangeRecords(bool keep)
{
    keepRecords = keep;
}

void gdi_TrackDamage(gdi_Object& bitmap)
{
    bitmap.damage.reset();
    if (!keepRecords || !gdi_MayAllocate(sizeof(gdi_Damage)))
        return;
    bitmap.damage.reset(new (std::nothrow) gdi_Damage);
}

void gdi_TakeFigures(gdi_Object& bitmap, std::vector<gdi_Op>& figures)
{
    gdi_Damage* d = bitmap.damage.get();
    if (!d || d->taking == gdi_Damage::None)
        return;
    if (d->taking == gdi_Damage::Replace)
        d->painted.swap(figures);
    else
        d->painted.insert(d->painted.end(), figures.begin(), figures.end()); // room was made
    d->taking = gdi_Damage::None;
}

