// What our GDI offers the rest of our platform layer (never the system):
// device contexts that draw into a window's pixels, and the object count.
#pragma once

#include "../w32/types.h"

#include <cstddef>
#include <cstdint>

// A 32-bit top-down pixel buffer, 0x00RRGGBB per pixel as a DIB holds it,
// with a pitch in bytes that is a multiple of 4.
struct gdi_Pixels {
    std::uint32_t* bits;
    int width;
    int height;
    int pitch;
};

// The window system tells GDI where a window's pixels are at the moment of
// drawing (a backend may move them when the window is resized) and hears
// which part of them a drawing call changed, so the backend can present it.
struct gdi_WindowHooks {
    bool (*pixels)(HWND window, gdi_Pixels* out);
    void (*drawn)(HWND window, const RECT* area);
};
void gdi_SetWindowHooks(const gdi_WindowHooks* hooks);

// A context that draws into a window. GetDC and BeginPaint hand these out;
// ReleaseDC and EndPaint give them back.
HDC gdi_CreateWindowDC(HWND window);
BOOL gdi_DeleteWindowDC(HDC dc);

// The pixels of a bitmap our GDI made, or false for any other handle.
bool gdi_BitmapPixels(HBITMAP bitmap, gdi_Pixels* out);

// Live objects made by our GDI, stock objects not included: pens, brushes,
// bitmaps and contexts (window contexts included).
long gdi_LiveObjectCount();
long gdi_LiveObjectCount(DWORD objectType);

// Tests make our GDI's allocations fail: every allocation a call makes
// (a new object slot, bitmap pixels, room for waiting figures, the ellipse
// shapes, scratch memory) first asks the hook, and is refused when it says
// false. The call then fails as Win32 fails (null, FALSE), or draws at once
// what it could not keep for later. Null: every allocation is allowed.
using gdi_AllocationHook = bool (*)(std::size_t bytes);
void gdi_SetAllocationHook(gdi_AllocationHook hook);

// Gives back what our GDI keeps for reuse (ellipse shapes, scratch memory,
// room for figures, unused slots at the end of the object table), so the
// next calls allocate as the first ones did. Draws what is waiting first.
void gdi_ReleaseMemory();
