// The headless backend's pixels: each window's own buffer, and memory lent to
// bitmaps that a window is presented from.
#include "platform/backends/headless/internal.h"

#include "platform/gdi/gdi_bridge.h"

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

void HeadlessPresent(HWND window, const RECT*)
{
    auto it = headless_g.windows.find(window);
    if (it != headless_g.windows.end()) {
        ++it->second.presents;
    }
}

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
    delete static_cast<headless_Lent*>(token);
}

// Nothing reads lent memory behind our back here.
void HeadlessAwaitPixels(void*) {}

bool HeadlessPresentPixels(void* token, HWND window, int, int, const RECT*, const RECT*, int)
{
    auto it = headless_g.windows.find(window);
    if (token == nullptr || it == headless_g.windows.end()) {
        return false;
    }
    ++it->second.presents;
    ++headless_g.lentPresents;
    return true;
}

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

int headless_PresentCount(HWND window)
{
    auto it = headless_g.windows.find(window);
    return it == headless_g.windows.end() ? 0 : it->second.presents;
}
