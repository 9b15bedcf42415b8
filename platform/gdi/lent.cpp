// Bitmaps in memory the backend lends, and what windows show straight from
// it: a one-to-one copy of such a bitmap into a window is presented from the
// bitmap's own memory, and the window's own pixels get those pixels only
// when someone needs them or before the bitmap changes.
#include "objects.h"

#include <algorithm>
#include <climits>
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

// Writes into windows' own pixels other than GDI's own trades, counted: a
// window's pixels that came from a bitmap are still those while the count
// stays.
unsigned windowWrites = 0;

// Copies what the window shows of the bitmap into the window's own pixels.
void Pay(const Debt& debt)
{
    ++windowWrites;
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

} // namespace

void gdi_WindowPixelsWritten()
{
    ++windowWrites;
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
        gdi_Damage* d = bitmap.damage.get();
        ++windowWrites;
        std::uint32_t* const given = bitmap.bits;
        if (hooks->exchange(bitmap.lent, traded.window, &memory) && memory.bits && memory.width == bitmap.width &&
            memory.height == bitmap.height && memory.pitch >= bitmap.width * 4 && memory.pitch % 4 == 0) {
            bitmap.bits = memory.bits;
            bitmap.pitch = memory.pitch / 4;
            if (d) {
                // The memory that comes back holds what it was given at the
                // last trade, if nothing wrote into the window since.
                const bool back = d->tradedKnown && memory.bits == d->tradedBits && windowWrites == d->tradedWrites + 1;
                const bool givenKnown = d->holds == gdi_Damage::Painted && d->paintedKnown;
                d->holds = back ? gdi_Damage::Traded : gdi_Damage::Unknown;
                d->tradedNow = true;
                d->tradedKnown = givenKnown;
                d->tradedBits = given;
                d->tradedWrites = windowWrites;
            }
        } else {
            Pay(traded);
        }
    }
    gdi_NoteChange(bitmap, coversAll, figures);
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
    const bool converts = hooks->converts && hooks->converts(bitmap->lent);
    const bool some = damage && gdi_JoinChanges(*damage, converts);
    if (!hooks->present(bitmap->lent, window, int(sx), int(sy), &area, some ? damage->rects.data() : nullptr,
                        some ? int(damage->rects.size()) : 0))
        return false;
    if (damage)
        gdi_ChangesPresented(*damage);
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
