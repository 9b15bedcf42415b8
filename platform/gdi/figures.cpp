// Figures: lines from the current position, rectangles, ellipses and
// single pixels, each clipped to the context's surface.
#include "objects.h"

#include <algorithm>

namespace {

// What one figure call draws on, with the pen and brush resolved.
struct Canvas {
    gdi_Object* dc = nullptr;
    gdi_Target target = {};
    gdi_Batch* batch = nullptr; // figures wait here when set
    bool monochrome = false;
    bool drawable = false;
    // The changed area, for a window context.
    int left = 0, top = 0, right = 0, bottom = 0;

    void Touch(int l, int t, int r, int b)
    {
        if (l >= r || t >= b)
            return;
        if (left >= right || top >= bottom) {
            left = l, top = t, right = r, bottom = b;
            return;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    void Done() const
    {
        if (dc)
            gdi_Drawn(*dc, left, top, right, bottom);
    }
    // Draws what waits into the bitmap, whose pixels may move on the way.
    gdi_Object* Settle()
    {
        gdi_Object* bitmap = gdi_BitmapOf(*dc);
        if (bitmap) {
            gdi_Settle(*bitmap);
            target = gdi_BitmapTarget(*bitmap);
        }
        return bitmap;
    }
    void Queue(const gdi_Op& op)
    {
        // A box over the whole target hides every figure before it, which
        // then need never be drawn (a frame nobody looks at costs nothing).
        if (op.kind == gdi_Op::Box && op.x0 <= 0 && op.y0 <= 0 && op.x1 >= target.width && op.y1 >= target.height)
            batch->ops.clear();
        if (!gdi_Reserve(batch->ops, batch->ops.size() + 1)) {
            // No room to wait: what waits is drawn first, so the order holds.
            if (gdi_Object* bitmap = Settle()) {
                gdi_BeforeWrite(*bitmap, false);
                target = gdi_BitmapTarget(*bitmap);
            }
            gdi_DrawOp(op, target);
            return;
        }
        batch->ops.push_back(op);
        if (batch->ops.size() >= gdi_kBatchLimit)
            Settle();
    }
};

// Figures may wait in a batch (batched); single pixels are read and
// written at once.
bool Open(HDC handle, Canvas* canvas, bool batched, bool reading = false)
{
    canvas->dc = gdi_Find(handle, gdi_Kind::DC);
    if (!canvas->dc)
        return false;
    canvas->drawable = gdi_TargetOf(*canvas->dc, &canvas->target, &canvas->monochrome,
                                    batched ? &canvas->batch : nullptr, reading);
    return true;
}

// The pen's pixel, or false for a hollow pen.
bool PenPixel(const Canvas& canvas, std::uint32_t* pixel)
{
    gdi_Object* pen = gdi_Find(canvas.dc->pen, gdi_Kind::Pen);
    if (!pen || pen->hollow)
        return false;
    *pixel = gdi_PixelOf(pen->color, canvas.monochrome);
    return true;
}

bool BrushPixel(const Canvas& canvas, std::uint32_t* pixel)
{
    gdi_Object* brush = gdi_Find(canvas.dc->brush, gdi_Kind::Brush);
    if (!brush || brush->hollow)
        return false;
    *pixel = gdi_PixelOf(brush->color, canvas.monochrome);
    return true;
}

void Segment(Canvas& canvas, long long x0, long long y0, long long x1, long long y1, std::uint32_t pixel)
{
    if (canvas.batch) {
        canvas.Queue(gdi_Op{gdi_Op::Line, false, false, pixel, 0, x0, y0, x1, y1});
        return;
    }
    int l, t, r, b;
    if (gdi_Line(canvas.target, x0, y0, x1, y1, pixel, &l, &t, &r, &b))
        canvas.Touch(l, t, r, b);
}

void Fill(Canvas& canvas, long long l, long long t, long long r, long long b, std::uint32_t pixel)
{
    if (canvas.batch) {
        canvas.Queue(gdi_Op{gdi_Op::Box, false, false, pixel, 0, l, t, r, b});
        return;
    }
    gdi_FillBox(canvas.target, l, t, r, b, pixel);
    l = std::max<long long>(l, 0);
    t = std::max<long long>(t, 0);
    r = std::min<long long>(r, canvas.target.width);
    b = std::min<long long>(b, canvas.target.height);
    canvas.Touch(int(l), int(t), int(r), int(b));
}

// A box with its sides exchanged where right < left or bottom < top, as
// figures draw it; false for a box with no area.
bool OrderedBox(int left, int top, int right, int bottom, long long* l, long long* t, long long* r, long long* b)
{
    *l = std::min(left, right);
    *r = std::max(left, right);
    *t = std::min(top, bottom);
    *b = std::max(top, bottom);
    return *l != *r && *t != *b;
}

} // namespace

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous)
{
    gdi_Object* o = gdi_Find(dc, gdi_Kind::DC);
    if (!o)
        return FALSE;
    if (previous)
        *previous = o->position;
    o->position = {x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC dc, int x, int y)
{
    Canvas canvas;
    if (!Open(dc, &canvas, true))
        return FALSE;
    const POINT from = canvas.dc->position;
    canvas.dc->position = {x, y};
    std::uint32_t pen;
    if (canvas.drawable && PenPixel(canvas, &pen)) {
        Segment(canvas, from.x, from.y, x, y, pen);
        canvas.Done();
    }
    return TRUE;
}

// The outline is the closed path through the four corner pixels, drawn
// segment by segment, so a box one pixel wide or high still shows and a
// single pixel does not, as on Windows.
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    Canvas canvas;
    if (!Open(dc, &canvas, true))
        return FALSE;
    if (!canvas.drawable)
        return TRUE;
    long long l, t, r, b;
    if (!OrderedBox(left, top, right, bottom, &l, &t, &r, &b))
        return TRUE;
    std::uint32_t pen, brush;
    const bool outline = PenPixel(canvas, &pen);
    if (BrushPixel(canvas, &brush)) {
        // Without an outline the inside reaches to the last row and column
        // but one. With one, the whole box is filled and the outline drawn
        // over its edge: one run for a box as wide as the surface. (A 1 x 1
        // box has no outline pixel, and a thinner box no inside.)
        if (outline && r - l >= 2 && b - t >= 2)
            Fill(canvas, l, t, r, b, brush);
        else if (outline)
            Fill(canvas, l + 1, t + 1, r - 1, b - 1, brush);
        else
            Fill(canvas, l, t, r - 1, b - 1, brush);
    }
    if (outline) {
        Segment(canvas, l, t, r - 1, t, pen);
        Segment(canvas, r - 1, t, r - 1, b - 1, pen);
        Segment(canvas, r - 1, b - 1, l, b - 1, pen);
        Segment(canvas, l, b - 1, l, t, pen);
    }
    canvas.Done();
    return TRUE;
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    Canvas canvas;
    if (!Open(dc, &canvas, true))
        return FALSE;
    if (!canvas.drawable)
        return TRUE;
    long long l, t, r, b;
    if (!OrderedBox(left, top, right, bottom, &l, &t, &r, &b))
        return TRUE;
    std::uint32_t pen = 0, brush = 0;
    bool outline = PenPixel(canvas, &pen);
    const bool inside = BrushPixel(canvas, &brush);
    if (!outline && !inside)
        return TRUE;
    if (!outline) {
        // Without a pen the brush covers the outline's pixels as well; a
        // box two pixels wide or high, or less, loses its right column and
        // bottom row first.
        if (r - l <= 2 || b - t <= 2) {
            --r;
            --b;
        }
        if (l == r || t == b)
            return TRUE;
        outline = true;
        pen = brush;
    }
    if (canvas.batch) {
        canvas.Queue(gdi_Op{gdi_Op::Ellipse, outline, inside, pen, brush, l, t, r, b});
        return TRUE;
    }
    gdi_Ellipse(canvas.target, l, t, r, b, outline, pen, inside, brush);
    canvas.Touch(int(std::max<long long>(l, 0)), int(std::max<long long>(t, 0)),
                 int(std::min<long long>(r, canvas.target.width)), int(std::min<long long>(b, canvas.target.height)));
    canvas.Done();
    return TRUE;
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color)
{
    Canvas canvas;
    if (!Open(dc, &canvas, false) || !canvas.drawable || x < 0 || y < 0 || x >= canvas.target.width ||
        y >= canvas.target.height)
        return CLR_INVALID;
    const std::uint32_t pixel = gdi_PixelOf(color & 0xFFFFFF, canvas.monochrome);
    canvas.target.bits[long(y) * canvas.target.pitch + x] = pixel;
    canvas.Touch(x, y, x + 1, y + 1);
    canvas.Done();
    return gdi_ColorOf(pixel);
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y)
{
    Canvas canvas;
    if (!Open(dc, &canvas, false, true) || !canvas.drawable || x < 0 || y < 0 || x >= canvas.target.width ||
        y >= canvas.target.height)
        return CLR_INVALID;
    return gdi_ColorOf(canvas.target.bits[long(y) * canvas.target.pitch + x]);
}
