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

// The largest surface the layer makes, whoever's memory it lies in: no
// side over 65536 pixels and 2^28 pixels (2^30 bytes) in all.
constexpr long long gdi_kMaxSurfaceSide = 65536;
constexpr long long gdi_kMaxSurfacePixels = 1ll << 28;
inline bool gdi_SizeAllowed(long long width, long long height)
{
    return width > 0 && height > 0 && width <= gdi_kMaxSurfaceSide && height <= gdi_kMaxSurfaceSide &&
           width * height <= gdi_kMaxSurfacePixels;
}

// Pixel memory of a bitmap, or of a backend's own copy of a frame: large
// ones sit on huge pages where the system has them, so a line down a tall
// surface does not miss the TLB on every row. Not zeroed; null without
// memory. Freed with gdi_FreePixels.
std::uint32_t* gdi_AllocatePixels(std::size_t count);
void gdi_FreePixels(std::uint32_t* pixels);

// What a put of a rectangle costs a display server, in pixels copied: each
// rectangle about 1,000 (a request, or a box of a clip), each of its rows
// about 64 more (rows of small rectangles lie apart, on pages of memory
// untouched since the last frame; measured on Xvfb, putting a saver's
// changed parts 33 ms apart). The parts presented are joined by it, and a
// backend puts the whole instead where that costs less.
constexpr long long gdi_kPutRequestPixels = 1000;
constexpr long long gdi_kPutRowPixels = 64;
inline long long gdi_PutCost(long long width, long long height)
{
    return gdi_kPutRequestPixels + height * gdi_kPutRowPixels + width * height;
}

// The window system tells GDI where a window's pixels are at the moment of
// drawing (a backend may move them when the window is resized) and hears
// which part of them a drawing call changed, so the backend can present it.
//
// The other entries are optional (null: none). Through them a backend lends
// its own pixel memory (memory the display can read, such as a shared
// segment) to a compatible bitmap made for a window's context, and a
// one-to-one SRCCOPY copy of such a bitmap into a window is then shown
// straight from that memory instead of being copied into the window's own
// pixels first. What the window shows is copied into its own pixels only
// when someone needs them (gdi_UpdateWindowPixels, drawing into or reading
// from the window's context), or before the bitmap changes.
struct gdi_WindowHooks {
    bool (*pixels)(HWND window, gdi_Pixels* out);
    void (*drawn)(HWND window, const RECT* area);
    // Memory for a width x height bitmap compatible with the window's
    // context, 0x00RRGGBB words as gdi_Pixels has them; *token names it
    // to the backend from then on. False: GDI uses memory of its own.
    bool (*lend)(HWND window, int width, int height, gdi_Pixels* out, void** token);
    void (*giveBack)(void* token);
    // Returns once the display no longer reads the memory (a presentation
    // from it is done); GDI asks before every change to its pixels.
    void (*beforeWrite)(void* token);
    // Shows the memory's pixels from (sourceX, sourceY) in the window's
    // destination rectangle (clipped to the window). False: not this way.
    // changed (changedCount rectangles, in the memory's coordinates) holds
    // every pixel that may differ from what the memory held at its last
    // presentation; null: any may. A backend may put only those where the
    // window still shows that last presentation, from the same place; it
    // puts all of them anywhere else.
    bool (*present)(void* token, HWND window, int sourceX, int sourceY, const RECT* destination,
                    const RECT* changed, int changedCount);
    // The window's own pixels and the memory trade places, so the window's
    // pixels hold what was presented from the memory over the whole window
    // without a copy; out gets the memory that the token names from now on.
    // False when the two are not alike (size, kind of memory).
    bool (*exchange)(void* token, HWND window, gdi_Pixels* out);
    // Whether presenting the memory converts every changed pixel into the
    // display's own layout first. Each pixel then costs the backend work
    // of its own, so changed parts are joined only where that adds few
    // pixels, as for drawing, not where one put of both is cheaper for the
    // display. Null: it never converts.
    bool (*converts)(void* token);
};
void gdi_SetWindowHooks(const gdi_WindowHooks* hooks);

// A backend about to read a window's own pixels for itself (to repaint an
// exposed area, to take a picture) calls this first, so that what was shown
// straight from a bitmap is in them.
void gdi_UpdateWindowPixels(HWND window);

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

// Whether bitmaps made from now on keep a record of what changed in them
// between presentations (on unless set off); without it every presentation
// shows all of a bitmap. For measuring what the record costs.
void gdi_KeepChangeRecords(bool keep);

// How many batches of figures were drawn only where they changed the
// pixels, since the start (for tests).
long gdi_PartRedrawCount();

// Gives back what our GDI keeps for reuse (ellipse shapes, scratch memory,
// room for figures, unused slots at the end of the object table), so the
// next calls allocate as the first ones did. Draws what is waiting first.
void gdi_ReleaseMemory();
