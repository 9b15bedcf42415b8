// What our GDI offers the rest of our platform layer (never the system):
// device contexts that draw into a window's pixels, and the object count.
#pragma once

#include "../w32/types.h"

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
