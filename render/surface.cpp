#include "render/surface.h"

#include "render/surface_pool_hooks.h"
#include "scene/state.h"

#include <cstdlib>

HDC* surfaceDCs = nullptr;
SurfaceBitmap* surfaceBitmaps = nullptr;
int surfaceCount = 0;

namespace {

void* SystemRealloc(void* block, std::size_t bytes)
{
    return std::realloc(block, bytes);
}

SurfaceReallocFn surfaceRealloc = SystemRealloc;

// The tables are allocated by the first pool call and never again, also
// after DestroySurfaces has freed them.
bool poolStarted = false;

// Entries each table has room for. They normally stay surfaceCount + 1;
// when an enlargement after a creation fails, the table keeps its old size
// and the next creation first asks again for its spare entry.
int dcRoom = 0;
int bitmapRoom = 0;

template <typename Entry>
void StartTable(Entry*& table, int& room)
{
    table = static_cast<Entry*>(surfaceRealloc(nullptr, sizeof(Entry)));
    room = table != nullptr ? 1 : 0;
    if (table != nullptr) {
        table[0] = Entry{};
    }
}

void StartPool()
{
    if (poolStarted) {
        return;
    }
    poolStarted = true;
    StartTable(surfaceDCs, dcRoom);
    StartTable(surfaceBitmaps, bitmapRoom);
}

// Gives table room for `entries` entries; on failure it stays as it was.
template <typename Entry>
bool EnsureRoom(Entry*& table, int& room, int entries)
{
    if (room >= entries) {
        return true;
    }
    void* block = surfaceRealloc(table, static_cast<std::size_t>(entries) * sizeof(Entry));
    if (block == nullptr) {
        return false;
    }
    table = static_cast<Entry*>(block);
    for (int i = room; i < entries; ++i) {
        table[i] = Entry{};
    }
    room = entries;
    return true;
}

void FreeTables()
{
    std::free(surfaceDCs);
    std::free(surfaceBitmaps);
    surfaceDCs = nullptr;
    surfaceBitmaps = nullptr;
    dcRoom = 0;
    bitmapRoom = 0;
    surfaceCount = 0;
}

} // namespace

HDC CreateSurface(std::uint16_t width, std::uint16_t height, HDC referenceDC)
{
    StartPool();
    if (surfaceDCs == nullptr || surfaceBitmaps == nullptr) {
        return nullptr;
    }
    // Only after a failed enlargement is the spare entry missing.
    const int spare = surfaceCount;
    if (!EnsureRoom(surfaceDCs, dcRoom, spare + 1) || !EnsureRoom(surfaceBitmaps, bitmapRoom, spare + 1)) {
        return nullptr;
    }

    HDC dc = CreateCompatibleDC(referenceDC);
    surfaceDCs[spare] = dc;
    if (dc == nullptr) {
        return nullptr;
    }
    HBITMAP bitmap = CreateCompatibleBitmap(referenceDC, width, height);
    surfaceBitmaps[spare].bitmap = bitmap;
    if (bitmap == nullptr) {
        DeleteDC(dc);
        surfaceDCs[spare] = nullptr;
        return nullptr;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    surfaceBitmaps[spare].previous = previous;
    if (previous == nullptr) {
        DeleteDC(dc);
        DeleteObject(bitmap);
        surfaceDCs[spare] = nullptr;
        surfaceBitmaps[spare].bitmap = nullptr;
        return nullptr;
    }

    // The surface is made; a failure to enlarge from here on does not undo
    // it. Its table simply lacks the spare entry until a later creation.
    surfaceCount = spare + 1;
    EnsureRoom(surfaceDCs, dcRoom, surfaceCount + 1);
    EnsureRoom(surfaceBitmaps, bitmapRoom, surfaceCount + 1);
    return surfaceDCs[surfaceCount - 1];
}

HDC SurfaceAt(int index)
{
    StartPool();
    if (surfaceDCs == nullptr || surfaceBitmaps == nullptr || index < 0 || index >= surfaceCount) {
        return nullptr;
    }
    return surfaceDCs[index];
}

bool ResizeSurface(int index, std::uint16_t width, std::uint16_t height, HDC referenceDC)
{
    HDC dc = SurfaceAt(index);
    if (dc == nullptr) {
        return false;
    }
    HBITMAP bitmap = CreateCompatibleBitmap(referenceDC, width, height);
    if (bitmap == nullptr) {
        return false;
    }
    // The old bitmap comes back out of the context and can go.
    if (SelectObject(dc, bitmap) == nullptr) {
        DeleteObject(bitmap);
        return false;
    }
    DeleteObject(surfaceBitmaps[index].bitmap);
    surfaceBitmaps[index].bitmap = bitmap;
    return true;
}

void DestroySurfaces()
{
    StartPool();
    if (surfaceDCs != nullptr && surfaceBitmaps != nullptr) {
        for (int i = 0; i < surfaceCount; ++i) {
            HDC dc = surfaceDCs[i];
            SurfaceBitmap& entry = surfaceBitmaps[i];
            if (dc == nullptr || entry.bitmap == nullptr) {
                continue;
            }
            // The context goes back to the bitmap it was made with, so the
            // surface bitmap is no longer selected when it is deleted.
            SelectObject(dc, entry.previous);
            DeleteDC(dc);
            DeleteObject(entry.bitmap);
        }
    }
    // A lone table left by a failed first allocation is freed as well; no
    // surface can exist without both.
    FreeTables();
}

void PaintWindow(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, sceneWidth, sceneHeight, SurfaceAt(0), 0, 0, sceneWidth, sceneHeight, SRCCOPY);
    EndPaint(window, &paint);
}

void SetSurfaceRealloc(SurfaceReallocFn realloc)
{
    surfaceRealloc = realloc != nullptr ? realloc : SystemRealloc;
}

void RestartSurfacePool()
{
    if (poolStarted) {
        DestroySurfaces();
    }
    FreeTables();
    poolStarted = false;
}
