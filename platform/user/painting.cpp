// Invalid areas, WM_PAINT and the window contexts our GDI draws through.
#include "ws_internal.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Contexts of the screen that GetDC(NULL) handed out. They are like the
// display (a compatible bitmap is 32 bits per pixel) but draw nothing: no
// window's pixels lie behind them.
std::vector<HDC> screenContexts;

// Keeps one bounding box per window, not a list of areas. In a 100 by 100 window whose update is
// {0,0,10,10}, adding {50,50,200,60} first clips to {50,50,100,60} and then gives {0,0,100,60}, so
// pixels between the two areas are painted as well.
void Include(ws_Window* window, RECT area, bool erase)
{
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, window->width);
    area.bottom = std::min<LONG>(area.bottom, window->height);
    if (area.right <= area.left || area.bottom <= area.top) {
        return; // nothing of the client area, so nothing to paint
    }
    // The rectangle counts only while the invalid flag is set. A union with the zeros BeginPaint
    // leaves there would stretch each new area to the origin.
    if (!window->invalid) {
        window->update = area;
    } else {
        window->update.left = std::min(window->update.left, area.left);
        window->update.top = std::min(window->update.top, area.top);
        window->update.right = std::max(window->update.right, area.right);
        window->update.bottom = std::max(window->update.bottom, area.bottom);
    }
    window->invalid = true;
    // An erase request sticks: a later call without one does not withdraw it, and BeginPaint takes
    // it for the whole area.
    window->erase = window->erase || erase;
}

// Each context made here is listed in its window, so that GiveBack can recognise it and
// ws_ReleaseWindowContexts can delete whatever was never returned.
HDC HandOut(ws_Window* window)
{
    if (!ws_MayAllocate()) {
        return nullptr;
    }
    // Room for the record first: out of memory the context is not made at all.
    try {
        window->contexts.reserve(window->contexts.size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const HDC dc = gdi_CreateWindowDC(window->handle);
    if (dc != nullptr) {
        // Cannot throw, because the room was reserved above; a context therefore never exists
        // without its record.
        window->contexts.push_back(dc);
    }
    return dc;
}

// Deletes a context only if this window's list holds it. One from another window, or one returned
// a second time, yields false and is left alone.
bool GiveBack(ws_Window* window, HDC dc)
{
    auto it = std::find(window->contexts.begin(), window->contexts.end(), dc);
    if (it == window->contexts.end()) {
        return false;
    }
    window->contexts.erase(it);
    gdi_DeleteWindowDC(dc);
    return true;
}

} // namespace

void ws_InvalidateAll(ws_Window* window, bool erase)
{
    Include(window, RECT{0, 0, window->width, window->height}, erase);
}

// Part of tearing a window down, and must run while its record still exists. Clearing the list
// afterwards keeps a handle from being deleted twice.
void ws_ReleaseWindowContexts(ws_Window* window)
{
    if (window == nullptr) {
        return;
    }
    for (HDC dc : window->contexts) {
        gdi_DeleteWindowDC(dc);
    }
    window->contexts.clear();
}

BOOL WINAPI InvalidateRect(HWND handle, const RECT* rect, BOOL erase)
{
    if (handle == nullptr) {
        // A null handle stands for all live windows, and the rectangle is then ignored.
        for (HWND each : ws_Windows()) {
            ws_InvalidateAll(ws_Find(each), erase != FALSE);
        }
        return TRUE;
    }
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return FALSE;
    }
    Include(window, rect ? *rect : RECT{0, 0, window->width, window->height}, erase != FALSE);
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND handle)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return FALSE;
    }
    // The message is sent at once and not queued. The area stays invalid until the window
    // procedure calls BeginPaint; nothing here clears it.
    if (window->invalid && ws_IsShowing(window)) {
        SendMessageA(handle, WM_PAINT, 0, 0);
    }
    return TRUE;
}

HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr || paint == nullptr) {
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    paint->rcPaint = window->invalid ? window->update : RECT{0, 0, 0, 0};
    // Read before the flags are reset. The window is made valid before WM_ERASEBKGND goes out, so
    // an area the handler invalidates is kept for the next paint.
    const bool erase = window->invalid && window->erase;
    window->invalid = false;
    window->erase = false;
    window->update = RECT{0, 0, 0, 0};
    paint->hdc = HandOut(window);
    if (paint->hdc != nullptr && erase) {
        // A handler that returns 0 did not erase, so fErase tells the caller to paint the
        // background itself.
        paint->fErase = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    }
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    ws_Window* window = ws_Find(handle);
    if (window == nullptr || paint == nullptr) {
        return FALSE;
    }
    // The result is dropped, so a paint whose context could not be made still ends with TRUE.
    GiveBack(window, paint->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND handle)
{
    if (handle == nullptr) {
        if (!ws_MayAllocate()) {
            return nullptr;
        }
        // Screen contexts follow the same reserve, create, record order as HandOut, but in a list
        // of their own.
        try {
            screenContexts.reserve(screenContexts.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        const HDC dc = gdi_CreateWindowDC(nullptr);
        if (dc != nullptr) {
            screenContexts.push_back(dc);
        }
        return dc;
    }
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return nullptr;
    }
    return HandOut(window);
}

int WINAPI ReleaseDC(HWND handle, HDC dc)
{
    // The handle must match the one given to GetDC: null searches the screen list, a window
    // searches only its own.
    if (handle == nullptr) {
        auto it = std::find(screenContexts.begin(), screenContexts.end(), dc);
        if (dc == nullptr || it == screenContexts.end()) {
            return 0;
        }
        screenContexts.erase(it);
        gdi_DeleteWindowDC(dc);
        return 1;
    }
    ws_Window* window = ws_Find(handle);
    if (window == nullptr || dc == nullptr) {
        return 0;
    }
    return GiveBack(window, dc) ? 1 : 0;
}
