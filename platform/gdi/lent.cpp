// Bitmaps in memory the backend lends, and what windows show straight from
// it: a one-to-one copy of such a bitmap into a window is presented from the
// bitmap's own memory, and the window's own pixels get those pixels only
// when someone needs them or before the bitmap changes.
#include "objects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A window shows part of a bitmap that is not in its own pixels yet.
struct Debt {
    gdi_Object* bitmap;
    std::uint32_t generation; // of the bitmap when it was shown
    HWND window;
    RECT destination;     // in the window, clipped to the bitmap
    int sourceX, sourceY; // the bitmap's pixel at the destination's top left
};

std::vector<Debt>& Debts()
{
    static std::vector<Debt> debts;
    return debts;
}

bool Alive(const Debt& debt)
{
    return debt.bitmap->kind == gdi_Kind::Bitmap && debt.bitmap->generation == debt.generation && debt.bitmap->bits;
}

// Copies what the window shows of the bitmap into the window's own pixels.
void Pay(const Debt& debt)
{
    const gdi_WindowHooks* hooks = gdi_Hooks();
    gdi_Pixels to = {};
    if (!Alive(debt) || !hooks || !hooks->pixels || !hooks->pixels(debt.window, &to) || !to.bits ||
        to.pitch < to.width * 4)
        return; // the window is gone: nothing of it to bring up to date
    const gdi_Object& from = *debt.bitmap;
    const long long left = std::max<long long>(debt.destination.left, 0);
    const long long top = std::max<long long>(debt.destination.top, 0);
    const long long right = std::min<long long>(debt.destination.right, to.width);
    const long long bottom = std::min<long long>(debt.destination.bottom, to.height);
    if (left >= right || top >= bottom)
        return;
    const long long sourceLeft = debt.sourceX + (left - debt.destination.left);
    for (long long y = top; y < bottom; ++y) {
        const long long sourceRow = debt.sourceY + (y - debt.destination.top);
        std::memcpy(reinterpret_cast<unsigned char*>(to.bits) + y * to.pitch + left * 4,
                    from.bits + sourceRow * from.pitch + sourceLeft, std::size_t(right - left) * 4);
    }
}

bool Within(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Pays (in the order they were made) and forgets the debts that match.
template <typename Match> void PayAll(Match match)
{
    std::vector<Debt>& debts = Debts();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < debts.size(); ++i) {
        if (match(debts[i]))
            Pay(debts[i]);
        else
            debts[kept++] = debts[i];
    }
    debts.resize(kept);
}

// --- what changed since the last presentation -------------------------------

// A put of a rectangle costs the display about as much as copying this many
// pixels more, so rectangles are joined when that adds fewer.
const long long kJoinSlack = 512;
// Rectangles kept at most; beyond that all of the bitmap counts as changed.
const std::size_t kMostRectangles = 1024;

long long Area(const RECT& r)
{
    return (long long)(r.right - r.left) * (r.bottom - r.top);
}

RECT Union(const RECT& a, const RECT& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool WorthJoining(const RECT& a, const RECT& b)
{
    return Area(Union(a, b)) <= Area(a) + Area(b) + kJoinSlack;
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
bool MarkAll(gdi_Damage& d, const gdi_Object& bitmap, const std::vector<gdi_Op>& figures, std::size_t first)
{
    if (!gdi_Reserve(d.markStart, d.markStart.size() + figures.size()))
        return false;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        std::size_t start = d.marks.size();
        if (i >= first && !Mark(d.marks, bitmap, figures[i], &start))
            return false;
        d.markStart.push_back(std::uint32_t(start));
    }
    return true;
}

// What the figures from figure on may have drawn, counted as changed. A
// figure's marks start where its first piece went, which may be a
// rectangle of a figure before it (joined): the marks from the lowest start
// of any of them on hold them all.
void ChangedWhereMarked(gdi_Damage& d, const gdi_Object& bitmap, std::size_t figure)
{
    if (d.all || figure >= d.markStart.size())
        return;
    std::uint32_t from = d.markStart.back();
    for (std::size_t i = d.markStart.size(); i-- > figure;)
        from = std::min(from, d.markStart[i]);
    // Rectangles that add up to more than the bitmap are put at a higher
    // cost than the whole of it, and joining them costs more than marking.
    const long long width = bitmap.width, height = bitmap.height;
    long long area = 0;
    for (std::size_t i = from; i < d.marks.size(); ++i)
        area += Area(d.marks[i]);
    d.rectsArea += area;
    if (d.rectsArea >= (long long)width * height) {
        ChangedEverywhere(d);
        return;
    }
    // Joined with the rest when presented (JoinRectangles).
    if (d.rects.size() + (d.marks.size() - from) > 4 * kMostRectangles ||
        !gdi_Reserve(d.rects, d.rects.size() + (d.marks.size() - from))) {
        ChangedEverywhere(d);
        return;
    }
    d.rects.insert(d.rects.end(), d.marks.begin() + std::ptrdiff_t(from), d.marks.end());
}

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
    if (!figures) {
        ChangedAll(*d);
        return;
    }
    if (coversAll) {
        std::size_t same = 0;
        if (d->paintedKnown) {
            const std::size_t most = std::min(d->painted.size(), figures->size());
            while (same < most && SameFigure(d->painted[same], (*figures)[same]))
                ++same;
        }
        if (same == 0)
            ChangedAll(*d); // (the first figure covers everything)
        else
            ChangedWhereMarked(*d, bitmap, same);
        // The first figure covers everything: only what comes after it is
        // ever told apart.
        d->marks.clear();
        d->markStart.clear();
        const bool marked = figures->size() <= kPaintedLimit && MarkAll(*d, bitmap, *figures, 1);
        if (same != 0 && marked)
            ChangedWhereMarked(*d, bitmap, same);
        else if (same != 0)
            ChangedAll(*d);
        d->paintedKnown = marked;
        d->taking = marked ? gdi_Damage::Replace : gdi_Damage::None;
        return;
    }
    const std::size_t before = d->markStart.size();
    const bool marked = d->paintedKnown && figures->size() <= kPaintedLimit - d->painted.size() &&
                        gdi_Reserve(d->painted, d->painted.size() + figures->size()) &&
                        MarkAll(*d, bitmap, *figures, 0);
    if (marked) {
        ChangedWhereMarked(*d, bitmap, before);
        d->taking = gdi_Damage::Append;
        return;
    }
    // Added to what is known of the changes, but no longer what the
    // pixels are made of.
    d->paintedKnown = false;
    for (const gdi_Op& op : *figures) {
        if (!d->all && !Mark(d->rects, bitmap, op)) {
            ChangedAll(*d);
            break;
        }
    }
}

// Joins what is worth joining among all the rectangles, now that the
// changes of every figure are in: those of one frame and the frame before
// it meet where something moved a little.
void JoinRectangles(gdi_Damage& d)
{
    std::vector<RECT>& rects = d.rects;
    std::sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    std::size_t kept = 0;
    for (const RECT& r : rects) {
        bool joined = false;
        for (std::size_t i = kept; i > 0 && i + 16 > kept && !joined; --i) {
            if (WorthJoining(rects[i - 1], r)) {
                rects[i - 1] = Union(rects[i - 1], r);
                joined = true;
            }
        }
        if (!joined)
            rects[kept++] = r;
    }
    rects.resize(kept);
    if (kept > kMostRectangles)
        ChangedEverywhere(d);
}

void Presented(gdi_Damage& d)
{
    d.rects.clear();
    d.rectsArea = 0;
    d.all = false;
}

} // namespace

namespace {
bool keepRecords = true;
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

void gdi_BeforeWrite(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures)
{
    if (!bitmap.lent)
        return;
    const gdi_WindowHooks* hooks = gdi_Hooks();
    std::vector<Debt>& debts = Debts();
    // A window showing all of the bitmap, while all of the bitmap is about
    // to be painted anew, takes the bitmap's memory as its own pixels and
    // the bitmap takes the window's: nothing is copied.
    std::size_t trade = debts.size();
    if (coversAll && hooks && hooks->exchange) {
        const RECT whole = {0, 0, bitmap.width, bitmap.height};
        for (std::size_t i = 0; i < debts.size(); ++i) {
            const Debt& d = debts[i];
            if (d.bitmap == &bitmap && Alive(d) && d.sourceX == 0 && d.sourceY == 0 &&
                std::memcmp(&d.destination, &whole, sizeof whole) == 0)
                trade = i;
        }
    }
    const gdi_Object* self = &bitmap;
    Debt traded = {};
    const bool trading = trade < debts.size();
    if (trading) {
        traded = debts[trade];
        debts.erase(debts.begin() + std::ptrdiff_t(trade));
    }
    PayAll([self](const Debt& d) { return d.bitmap == self; });
    if (trading) {
        gdi_Pixels memory = {};
        if (hooks->exchange(bitmap.lent, traded.window, &memory) && memory.bits && memory.width == bitmap.width &&
            memory.height == bitmap.height && memory.pitch >= bitmap.width * 4 && memory.pitch % 4 == 0) {
            bitmap.bits = memory.bits;
            bitmap.pitch = memory.pitch / 4;
        } else {
            Pay(traded);
        }
    }
    NoteChange(bitmap, coversAll, figures);
    if (hooks && hooks->beforeWrite)
        hooks->beforeWrite(bitmap.lent);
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

bool gdi_PresentLent(const gdi_Object& destination, const gdi_Object& source, int destX, int destY, int width,
                     int height, int sourceX, int sourceY)
{
    const gdi_WindowHooks* hooks = gdi_Hooks();
    gdi_Object* bitmap = gdi_BitmapOf(source);
    if (!hooks || !hooks->present || !destination.windowDC || !destination.window || !bitmap || !bitmap->lent ||
        width <= 0 || height <= 0)
        return false;
    // The part of the source inside the bitmap, and where it lands, which
    // starts inside the window (the backend clips the far sides).
    long long sx = sourceX, sy = sourceY, dx = destX, dy = destY;
    long long w = width, h = height;
    const long long shiftX = std::max({0ll, -sx, -dx}), shiftY = std::max({0ll, -sy, -dy});
    sx += shiftX, dx += shiftX, w -= shiftX;
    sy += shiftY, dy += shiftY, h -= shiftY;
    w = std::min(w, bitmap->width - sx);
    h = std::min(h, bitmap->height - sy);
    if (w <= 0 || h <= 0 || dx > INT_MAX - w || dy > INT_MAX - h)
        return true; // nothing of the bitmap lands in the window
    const RECT area = {LONG(dx), LONG(dy), LONG(dx + w), LONG(dy + h)};
    std::vector<Debt>& debts = Debts();
    if (!gdi_Reserve(debts, debts.size() + 1))
        return false;
    gdi_Settle(*bitmap);
    // What the window showed of other bitmaps, or of this one, is
    // replaced where the new area covers it; the rest becomes the window's
    // own first, so the order of what it showed is kept.
    const HWND window = destination.window;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < debts.size(); ++i) {
        if (debts[i].window == window && Within(debts[i].destination, area))
            continue;
        debts[kept++] = debts[i];
    }
    debts.resize(kept);
    PayAll([window](const Debt& d) { return d.window == window; });
    gdi_Damage* damage = bitmap->damage.get();
    if (damage && !damage->all)
        JoinRectangles(*damage);
    const bool some = damage && !damage->all;
    if (!hooks->present(bitmap->lent, window, int(sx), int(sy), &area, some ? damage->rects.data() : nullptr,
                        some ? int(damage->rects.size()) : 0))
        return false;
    if (damage)
        Presented(*damage);
    debts.push_back(Debt{bitmap, bitmap->generation, window, area, int(sx), int(sy)});
    return true;
}

void gdi_SettleWindow(HWND window)
{
    if (Debts().empty())
        return;
    PayAll([window](const Debt& d) { return d.window == window; });
}

void gdi_UpdateWindowPixels(HWND window)
{
    gdi_SettleWindow(window);
}

void gdi_ForgetLent(gdi_Object& bitmap)
{
    const gdi_Object* self = &bitmap;
    PayAll([self](const Debt& d) { return d.bitmap == self; });
    const gdi_WindowHooks* hooks = gdi_Hooks();
    if (bitmap.lent && hooks && hooks->giveBack)
        hooks->giveBack(bitmap.lent);
    bitmap.lent = nullptr;
    bitmap.bits = nullptr;
    bitmap.damage.reset();
}

void gdi_ReleaseLentMemory()
{
    if (Debts().empty())
        std::vector<Debt>().swap(Debts());
}
