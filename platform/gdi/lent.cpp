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

void ChangedAll(gdi_Damage& d)
{
    d.all = true;
    d.paintedKnown = false;
    d.rects.clear();
}

// Inclusive pixel bounds, clipped to the bitmap; joined to one of the last
// few rectangles when that is cheaper, as the figures of one shape come
// one after the other.
void Add(gdi_Damage& d, const gdi_Object& bitmap, long long left, long long top, long long right, long long bottom)
{
    left = std::max(left, 0ll);
    top = std::max(top, 0ll);
    right = std::min(right, (long long)bitmap.width - 1);
    bottom = std::min(bottom, (long long)bitmap.height - 1);
    if (left > right || top > bottom || d.all)
        return;
    const RECT r = {LONG(left), LONG(top), LONG(right + 1), LONG(bottom + 1)};
    const std::size_t n = d.rects.size();
    for (std::size_t i = n; i > 0 && i + 4 > n; --i) {
        if (WorthJoining(d.rects[i - 1], r)) {
            d.rects[i - 1] = Union(d.rects[i - 1], r);
            return;
        }
    }
    if (n >= kMostRectangles || !gdi_Reserve(d.rects, n + 1)) {
        ChangedAll(d);
        return;
    }
    d.rects.push_back(r);
}

// Where a figure may have drawn. A line goes in pieces along its longer
// side, each as high (or wide) as the line's course over it, rounded out:
// a line has one pixel at each step along its longer side, its course
// rounded to the nearest (raster.cpp), and one rectangle would hold the
// whole slant. Pieces are as many as pays for their puts.
void Mark(gdi_Damage& d, const gdi_Object& bitmap, const gdi_Op& op)
{
    const long long left = std::min(op.x0, op.x1), right = std::max(op.x0, op.x1);
    const long long top = std::min(op.y0, op.y1), bottom = std::max(op.y0, op.y1);
    if (op.kind != gdi_Op::Line || left == right || top == bottom) {
        Add(d, bitmap, left, top, right, bottom);
        return;
    }
    const bool across = right - left >= bottom - top; // the longer side
    // Along the longer side (a) and the shorter (b), clipped to the bitmap.
    const long long a0 = across ? op.x0 : op.y0, a1 = across ? op.x1 : op.y1;
    const long long b0 = across ? op.y0 : op.x0, b1 = across ? op.y1 : op.x1;
    const long long aLow = std::max(std::min(a0, a1), 0ll);
    const long long aHigh = std::min(std::max(a0, a1), (long long)(across ? bitmap.width : bitmap.height) - 1);
    if (aLow > aHigh)
        return;
    const long double slope = (long double)(b1 - b0) / (long double)(a1 - a0);
    const long double length = (long double)(aHigh - aLow + 1);
    const long double rise = std::fabs(slope) * length;
    const long long pieces = std::clamp((long long)std::sqrt(length * rise / kJoinSlack), 1ll, 64ll);
    const long long step = (aHigh - aLow + pieces) / pieces;
    const long long bLow = std::min(b0, b1), bHigh = std::max(b0, b1);
    for (long long a = aLow; a <= aHigh; a += step) {
        const long long end = std::min(aHigh, a + step - 1);
        const long double ba = b0 + slope * (long double)(a - a0);
        const long double bb = b0 + slope * (long double)(end - a0);
        const long long lo = std::max((long long)std::floor(std::min(ba, bb)), bLow);
        const long long hi = std::min((long long)std::ceil(std::max(ba, bb)), bHigh);
        if (across)
            Add(d, bitmap, a, lo, end, hi);
        else
            Add(d, bitmap, lo, a, hi, end);
    }
}

bool SameFigure(const gdi_Op& a, const gdi_Op& b)
{
    return a.kind == b.kind && a.drawOutline == b.drawOutline && a.fillInside == b.fillInside && a.pixel == b.pixel &&
           a.inside == b.inside && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Figures keep the pixels known while there is room to remember them.
const std::size_t kPaintedLimit = gdi_kBatchLimit;

// The pixels are about to change: by the figures given, or anyhow.
//
// Pixels made by a batch that starts with a box over the whole bitmap do
// not depend on what was there before. Two such batches that begin with the
// same figures (the background) then differ only where a figure after
// those drew, in one batch or the other.
void NoteChange(gdi_Object& bitmap, bool coversAll, const std::vector<gdi_Op>* figures)
{
    gdi_Damage* d = bitmap.damage.get();
    if (!d)
        return;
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
        if (same == 0) {
            ChangedAll(*d); // (the first figure covers everything)
        } else {
            for (std::size_t i = same; i < d->painted.size(); ++i)
                Mark(*d, bitmap, d->painted[i]);
            for (std::size_t i = same; i < figures->size(); ++i)
                Mark(*d, bitmap, (*figures)[i]);
        }
        d->painted.clear();
    } else {
        for (const gdi_Op& op : *figures)
            Mark(*d, bitmap, op);
    }
    // What the pixels are made of from now on.
    const bool known = (coversAll || d->paintedKnown) && figures->size() <= kPaintedLimit - d->painted.size() &&
                       gdi_Reserve(d->painted, d->painted.size() + figures->size());
    d->paintedKnown = known;
    if (known)
        d->painted.insert(d->painted.end(), figures->begin(), figures->end());
    else
        d->painted.clear();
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
}

void Presented(gdi_Damage& d)
{
    d.rects.clear();
    d.all = false;
}

} // namespace

void gdi_TrackDamage(gdi_Object& bitmap)
{
    bitmap.damage.reset();
    if (!gdi_MayAllocate(sizeof(gdi_Damage)))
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
    const bool some = damage && !damage->all;
    if (some)
        JoinRectangles(*damage);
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
