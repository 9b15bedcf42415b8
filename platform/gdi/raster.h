// The rasteriser under our GDI: one clipped line routine, one clipped box
// fill and the ellipse outline and inside built on them. Everything clips
// first and then writes whole runs without per-pixel checks.
//
// Figures can also be collected in a batch and drawn later, band by band
// of rows, so that every figure drawn into a band finds its pixels in the
// cache; the pixels are the same as those of drawing each call at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Whether our GDI may allocate this much now (see gdi_SetAllocationHook).
bool gdi_MayAllocate(std::size_t bytes);

// Room for at least count elements, asked of the hook and never thrown
// about: false when the vector cannot grow, which leaves it as it was.
// Grows by half again at least, so filling one element at a time stays cheap.
template <typename T> bool gdi_Reserve(std::vector<T>& v, std::size_t count)
{
    if (count <= v.capacity())
        return true;
    if (count > v.max_size())
        return false;
    const std::size_t grown = v.capacity() + v.capacity() / 2;
    const std::size_t want = grown > count && grown <= v.max_size() ? grown : count;
    if (!gdi_MayAllocate(want * sizeof(T)))
        return false;
    try {
        v.reserve(want);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The pixels a drawing call writes to, already clipped to [0, width) x [0, height).
struct gdi_Target {
    std::uint32_t* bits; // row 0 is the top row
    int width;
    int height;
    long pitch;          // in pixels, may exceed width
};

// Fills [left, right) x [top, bottom), clipped to the target.
void gdi_FillBox(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 std::uint32_t pixel);

// A one-pixel line from (x0, y0) towards (x1, y1), the end point not drawn,
// clipped to the target without changing which inside pixels are drawn.
// Returns false when nothing inside was touched; else the touched box.
bool gdi_Line(const gdi_Target& target, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel,
              int* boxLeft, int* boxTop, int* boxRight, int* boxBottom);

// The outline and inside of the ellipse inscribed in [left, right) x [top,
// bottom) (already ordered). fillInside/drawOutline select what is drawn.
void gdi_Ellipse(const gdi_Target& target, long long left, long long top, long long right, long long bottom,
                 bool drawOutline, std::uint32_t outline, bool fillInside, std::uint32_t inside);

// One figure waiting in a batch, with its pixels resolved.
struct gdi_Op {
    enum Kind : std::uint8_t { Line, Box, Ellipse };
    Kind kind;
    bool drawOutline; // ellipse
    bool fillInside;  // ellipse
    std::uint32_t pixel;  // line, box, ellipse outline
    std::uint32_t inside; // ellipse inside
    // Line: from (x0, y0) to (x1, y1). Box and ellipse: left, top, right,
    // bottom, ordered.
    long long x0, y0, x1, y1;
};

// Figures for one target, in the order they were asked for.
struct gdi_Batch {
    std::vector<gdi_Op> ops;
};

// Figures the target's pixels hold over a background of one pixel, to be
// drawn over again in that pixel: what they drew becomes background.
struct gdi_Erase {
    const std::vector<gdi_Op>* figures;
    std::size_t first; // figures before it are left out
    std::uint32_t pixel;
};

// Draws every figure of the batch into the target (the caller empties it). Without
// memory for its bands it draws them one by one, to the same pixels.
// Figures before first are left out. With erase, its figures are taken out
// first, band by band: each band's pixels are in the cache for the figures
// drawn there next.
void gdi_FlushBatch(gdi_Batch& batch, const gdi_Target& target, std::size_t first = 0,
                    const gdi_Erase* erase = nullptr);

// Gives back the ellipse shapes and the scratch memory of batches.
void gdi_ReleaseRasterMemory();

// Draws one figure at once, as the call that asked for it would have.
void gdi_DrawOp(const gdi_Op& op, const gdi_Target& target);
