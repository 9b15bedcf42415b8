// The headless backend's pixels: each window's own buffer, and memory lent to
// bitmaps that a window is presented from.
#include "platform/backends/headless/internal.h"

#include "platform/gdi/gdi_bridge.h"

// Keeps what a window draws into apart from what the fake screen shows of it, and a present copies
// from the window's own pixels, or from lent memory, to the shown ones. The copy is made only
// while keepShown is on, but presents are counted either way. Lent memory is known by its token:
// HeadlessLendPixels makes it, HeadlessPresentPixels and HeadlessExchangePixels use it, and
// HeadlessGiveBackPixels frees it, so that call must come last. Windows, switches and counters all
// live in headless_g.
bool HeadlessWindowPixels(HWND window, gdi_Pixels* out)
{
    auto it = headless_g.windows.find(window);
    if (it == headless_g.windows.end()) {
        return false;
    }
    headless_Window& record = it->second;
    out->bits = record.pixels.empty() ? nullptr : record.pixels.data();
    out->width = record.width;
    out->height = record.height;
    out->pitch = record.width * 4;
    return true;
}

namespace {

// Copies [left, right) x [top, bottom) of from (at fromX, fromY in the
// window) into what the screen shows of the window.
void Show(headless_Window& w, const std::uint32_t* from, int fromWidth, int fromHeight, int fromX, int fromY,
          long left, long top, long right, long bottom)
{
    // Clips to the window and to the source at once. A source 4 wide at fromX -1 covers columns -1
    // to 2, so columns 0 to 2 are written from source columns 1 to 3. With no overlap the loops do
    // not run.
    left = std::max<long>({left, 0, fromX});
    top = std::max<long>({top, 0, fromY});
    right = std::min<long>({right, w.width, long(fromX) + fromWidth});
    bottom = std::min<long>({bottom, w.height, long(fromY) + fromHeight});
    for (long y = top; y < bottom; ++y) {
        for (long x = left; x < right; ++x) {
            w.shown[std::size_t(y) * std::size_t(w.width) + std::size_t(x)] =
                from[std::size_t(y - fromY) * std::size_t(fromWidth) + std::size_t(x - fromX)];
        }
    }
}

} // namespace

void HeadlessPresent(HWND window, const RECT* area)
{
    auto it = headless_g.windows.find(window);
    if (it != headless_g.windows.end()) {
        ++it->second.presents;
        headless_Window& w = it->second;
        if (headless_g.keepShown && !w.pixels.empty()) {
            // Show indexes by the window's present size, so shown must have that size before the
            // copy.
            w.shown.resize(std::size_t(w.width) * std::size_t(w.height));
            const RECT all = {0, 0, w.width, w.height};
            const RECT& r = area != nullptr ? *area : all;
            Show(w, w.pixels.data(), w.width, w.height, 0, 0, r.left, r.top, r.right, r.bottom);
            // The screen now holds the window's own pixels, so the next lent present must copy its
            // whole destination, not just the changes.
            w.shownFrom = nullptr;
        }
    }
}

// On success the caller holds the token until it gives it back; on failure out and token are left
// untouched.
bool HeadlessLendPixels(HWND, int width, int height, gdi_Pixels* out, void** token)
{
    if (!headless_g.lending || width <= 0 || height <= 0) {
        return false;
    }
    headless_Lent* lent = new (std::nothrow) headless_Lent{};
    if (lent == nullptr) {
        return false;
    }
    try {
        // Widened before multiplying, so a large width times height does not overflow int.
        lent->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        delete lent;
        return false;
    }
    lent->width = width;
    lent->height = height;
    *out = gdi_Pixels{lent->pixels.data(), width, height, width * 4};
    *token = lent;
    ++headless_g.lentCount;
    return true;
}

void HeadlessGiveBackPixels(void* token)
{
    if (token != nullptr) {
        --headless_g.lentCount;
    }
    // Its address may come again, with other pixels.
    for (auto& entry : headless_g.windows) {
        if (entry.second.shownFrom == token) {
            entry.second.shownFrom = nullptr;
        }
    }
    delete static_cast<headless_Lent*>(token);
}

// Nothing reads lent memory behind our back here.
void HeadlessAwaitPixels(void*) {}

// The changed rectangles are in the lent memory's coordinates, the destination in the window's.
// With keepShown off the present is still counted and succeeds, but nothing is copied.
bool HeadlessPresentPixels(void* token, HWND window, int sourceX, int sourceY, const RECT* destination,
                           const RECT* changed, int changedCount)
{
    auto it = headless_g.windows.find(window);
    if (token == nullptr || it == headless_g.windows.end()) {
        return false;
    }
    ++it->second.presents;
    ++headless_g.lentPresents;
    headless_Window& w = it->second;
    if (!headless_g.keepShown) {
        return true;
    }
    headless_Lent& lent = *static_cast<headless_Lent*>(token);
    w.shown.resize(std::size_t(w.width) * std::size_t(w.height));
    // Copying only the changes is right only if the screen already shows this memory in this very
    // place; otherwise stale pixels would stay around them.
    const bool same = w.shownFrom == token && std::memcmp(&w.shownArea, destination, sizeof(RECT)) == 0 &&
                      w.shownX == sourceX && w.shownY == sourceY;
    // The memory's pixel (sourceX, sourceY) lands on the destination's top left.
    const int fromX = destination->left - sourceX, fromY = destination->top - sourceY;
    // With destination left 100 and sourceX 10, fromX is 90, so a change at column 15 lands at
    // 105. Clipping to the destination keeps changes outside it off the screen.
    auto put = [&](long left, long top, long right, long bottom) {
        Show(w, lent.pixels.data(), lent.width, lent.height, fromX, fromY, std::max<long>(left, destination->left),
             std::max<long>(top, destination->top), std::min<long>(right, destination->right),
             std::min<long>(bottom, destination->bottom));
    };
    // A null changed means the whole destination, while a list of zero rectangles copies nothing
    // and still counts as partial.
    if (same && changed != nullptr) {
        for (int i = 0; i < changedCount; ++i) {
            put(changed[i].left + fromX, changed[i].top + fromY, changed[i].right + fromX, changed[i].bottom + fromY);
        }
        ++headless_g.partialPresents;
    } else {
        put(destination->left, destination->top, destination->right, destination->bottom);
    }
    w.shownFrom = token;
    w.shownArea = *destination;
    w.shownX = sourceX;
    w.shownY = sourceY;
    return true;
}

// Trades buffers without copying pixels: the window gets the lent frame, the caller the window's
// old one. The sizes must match, as each side goes on using its own width and height.
bool HeadlessExchangePixels(void* token, HWND window, gdi_Pixels* out)
{
    headless_Lent* lent = static_cast<headless_Lent*>(token);
    auto it = headless_g.windows.find(window);
    if (lent == nullptr || it == headless_g.windows.end() || it->second.width != lent->width ||
        it->second.height != lent->height) {
        return false;
    }
    lent->pixels.swap(it->second.pixels);
    *out = gdi_Pixels{lent->pixels.data(), lent->width, lent->height, lent->width * 4};
    return true;
}

bool HeadlessWindowSeen(HWND window)
{
    auto it = headless_g.windows.find(window);
    return it == headless_g.windows.end() || it->second.seen;
}

bool headless_WindowPixels(HWND window, gdi_Pixels* out)
{
    gdi_UpdateWindowPixels(window);
    return HeadlessWindowPixels(window, out);
}

void headless_SetLending(bool lending)
{
    headless_g.lending = lending;
}

void headless_KeepShown(bool keep)
{
    headless_g.keepShown = keep;
    headless_g.partialPresents = 0;
}

// The pixels are this window's, but partial counts over all windows since the last
// headless_KeepShown.
bool headless_ShownPixels(HWND window, std::vector<std::uint32_t>* out, int* partial)
{
    auto it = headless_g.windows.find(window);
    if (it == headless_g.windows.end() || !headless_g.keepShown) {
        return false;
    }
    *out = it->second.shown;
    *partial = headless_g.partialPresents;
    return true;
}

int headless_LentCount()
{
    return headless_g.lentCount;
}

int headless_LentPresentCount()
{
    return headless_g.lentPresents;
}

void headless_SetSeen(HWND window, bool seen)
{
    auto it = headless_g.windows.find(window);
    if (it != headless_g.windows.end()) {
        it->second.seen = seen;
    }
}

// Counts presents of both kinds, from the window's own pixels and from lent memory.
int headless_PresentCount(HWND window)
{
    auto it = headless_g.windows.find(window);
    return it == headless_g.windows.end() ? 0 : it->second.presents;
}
