// The off-screen surfaces: memory contexts with a bitmap of the scene's
// size, kept in a growable pool addressed by creation order. The painters
// draw into surface 0 and a repaint copies it to the window.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct SurfaceBitmap {
    HBITMAP bitmap;
    HGDIOBJ previous; // what selecting bitmap replaced, put back before deletion
};

extern HDC* surfaceDCs;
extern SurfaceBitmap* surfaceBitmaps;
extern int surfaceCount;

HDC CreateSurface(std::uint16_t width, std::uint16_t height, HDC referenceDC);
HDC SurfaceAt(int index);
// Gives an existing surface a new bitmap of the given size, its context
// and its place in the pool kept; false (and the old bitmap kept) when the
// new one cannot be had.
bool ResizeSurface(int index, std::uint16_t width, std::uint16_t height, HDC referenceDC);
void DestroySurfaces();
void PaintWindow(HWND window);
