#include "render/surface.h"

// Placeholder until the surface pool lands.
HDC* surfaceDCs = nullptr;
SurfaceBitmap* surfaceBitmaps = nullptr;
int surfaceCount = 0;

HDC CreateSurface(std::uint16_t, std::uint16_t, HDC) { return nullptr; }
HDC SurfaceAt(int) { return nullptr; }
void DestroySurfaces() {}
void PaintWindow(HWND) {}
