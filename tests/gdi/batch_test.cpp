// A compatible bitmap ends up with exactly the pixels of a DIB section that
// was given the same calls, however the GDI gets them there (ours holds a
// compatible bitmap's figures back and draws them band by band of rows).
// Except where noted, these tests also run against the real GDI under Wine.
#include "surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace gditest;

namespace {

// A 32-bit compatible bitmap in a memory context, read back with GetDIBits.
struct CompatibleSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    int width, height;

    CompatibleSurface(const Surface& like, int w, int h) : width(w), height(h)
    {
        dc = CreateCompatibleDC(like.dc);
        bitmap = CreateCompatibleBitmap(like.dc, w, h);
        previous = SelectObject(dc, bitmap);
    }
    ~CompatibleSurface()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<std::uint32_t> Pixels() const
    {
        std::vector<std::uint32_t> out(std::size_t(width) * std::size_t(height));
        BITMAPINFO info = Info32(width, height);
        // GetDIBits wants the bitmap out of every context.
        SelectObject(dc, previous);
        const int lines = GetDIBits(dc, bitmap, 0, UINT(height), out.data(), &info, DIB_RGB_COLORS);
        SelectObject(dc, bitmap);
        EXPECT_EQ(lines, height);
        return out;
    }
};

#ifndef _WIN32
// A small fixed generator, so the figures are the same every run.
struct Draws {
    std::uint32_t state;
    std::uint32_t Next() { return (state = state * 1103515245u + 12345u) >> 8; }
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
    // lo + a draw below the span, the span taken in 64 bits.
    int Between(int lo, int hi)
    {
        const long long span = (long long)hi - lo + 1;
        const long long wide = ((long long)Next() << 24) | Next();
        return int(lo + wide % span);
    }
};

// A script of figures of every kind: lines short and long, shallow and
// steep, rising and falling, inside, crossing the edges and starting far
// away; boxes and ellipses of every size near and across the edges, with
// and without outline and inside. Applied the same to any context.
void DrawScript(HDC dc, int width, int height, std::uint32_t seed, int figures)
{
    Draws r{seed};
    HPEN pens[3] = {CreatePen(PS_SOLID, 0, RGB(255, 0, 0)), CreatePen(PS_SOLID, 0, RGB(0, 255, 0)),
                    CreatePen(PS_SOLID, 0, RGB(0, 0, 255))};
    HBRUSH brushes[2] = {CreateSolidBrush(RGB(200, 100, 0)), CreateSolidBrush(RGB(0, 100, 200))};
    const HGDIOBJ oldPen = SelectObject(dc, pens[0]);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // A background first, as each frame of the saver starts.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, width, height);
    auto x = [&](int reach) { return r.Between(-reach, width + reach); };
    auto y = [&](int reach) { return r.Between(-reach, height + reach); };
    for (int i = 0; i < figures; ++i) {
        const int penKind = r.Below(5);
        SelectObject(dc, penKind < 3 ? GetStockObject(penKind == 0 ? NULL_PEN : WHITE_PEN) : pens[r.Below(3)]);
        const int brushKind = r.Below(4);
        SelectObject(dc, brushKind < 2 ? GetStockObject(NULL_BRUSH) : brushes[brushKind - 2]);
        switch (r.Below(8)) {
        case 0: // far: coordinates well past any surface
            MoveToEx(dc, r.Between(-2000000000, 2000000000), y(40), nullptr);
            LineTo(dc, r.Between(-2000000000, 2000000000), y(40));
            break;
        case 1:
        case 2: { // a polyline around a point, as the enemies' strokes
            const int cx = x(30), cy = y(30);
            MoveToEx(dc, cx, cy, nullptr);
            LineTo(dc, cx + r.Between(-200, 200), cy + r.Between(-200, 200));
            LineTo(dc, cx + r.Between(-10, 10), cy + r.Between(-10, 10));
            break;
        }
        case 3: // long, from anywhere to anywhere
            MoveToEx(dc, x(width), y(height), nullptr);
            LineTo(dc, x(width), y(height));
            break;
        case 4: { // axis-aligned, as the spiral's arms
            const int sx = x(60), sy = y(60), length = r.Between(-3 * height, 3 * height);
            MoveToEx(dc, sx, sy, nullptr);
            if (r.Below(2))
                LineTo(dc, sx + length, sy + r.Between(-2, 2));
            else
                LineTo(dc, sx + r.Between(-2, 2), sy + length);
            break;
        }
        case 5: { // a box
            const int l = x(20), t = y(20);
            Rectangle(dc, l, t, l + r.Between(-90, 90), t + r.Between(-60, 60));
            break;
        }
        default: { // an ellipse, from a dot to larger than the surface
            const int cx = x(50), cy = y(50);
            const int rx = r.Below(4) == 0 ? r.Between(0, 3) : r.Between(0, height);
            const int ry = r.Below(4) == 0 ? r.Between(0, 3) : r.Between(0, height);
            Ellipse(dc, cx - rx, cy - ry, cx + rx + r.Below(2), cy + ry + r.Below(2));
            break;
        }
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    for (HPEN pen : pens)
        DeleteObject(pen);
    for (HBRUSH brush : brushes)
        DeleteObject(brush);
}

// First differing pixel, for the failure message.
std::string FirstDifference(const std::vector<std::uint32_t>& a, const Surface& b)
{
    GdiFlush();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t p = a[std::size_t(y) * std::size_t(b.width) + std::size_t(x)];
            if (p != b.bits[y * b.width + x]) {
                char text[96];
                std::snprintf(text, sizeof text, "at (%d, %d): 0x%06x, not 0x%06x", x, y, unsigned(p),
                              unsigned(b.bits[y * b.width + x]));
                return text;
            }
        }
    return "none";
}

// Ours only: under Wine the two kinds of bitmap do not always agree with
// each other on these scripts.
TEST(Batches, CompatibleBitmapGetsTheFiguresOfADibSection)
{
    const struct {
        int width, height;
    } sizes[] = {
        {61, 47}, // a few rows of anything
        {333, 257},
        {16384, 120}, // rows so long that one band of ours holds only a few
    };
    for (const auto& size : sizes) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            Surface direct(size.width, size.height);
            CompatibleSurface compatible(direct, size.width, size.height);
            DrawScript(direct.dc, size.width, size.height, seed, 400);
            DrawScript(compatible.dc, size.width, size.height, seed, 400);
            EXPECT_EQ(FirstDifference(compatible.Pixels(), direct), "none")
                << size.width << " x " << size.height << ", seed " << seed;
        }
    }
    // More figures than a batch holds: drawn in several goes, still in order.
    Surface direct(61, 47);
    CompatibleSurface compatible(direct, 61, 47);
    DrawScript(direct.dc, 61, 47, 9, 12000);
    DrawScript(compatible.dc, 61, 47, 9, 12000);
    EXPECT_EQ(FirstDifference(compatible.Pixels(), direct), "none") << "a long script";
}

// Ellipses of so many sizes in one batch that their shapes outgrow what
// our GDI keeps of them: the batch still draws each with its own shape,
// those kept before the store filled and those after.
TEST(Batches, EllipsesOfMoreShapesThanAreKeptInOneBatch)
{
    const int w = 64, h = 48;
    Surface direct(w, h);
    CompatibleSurface compatible(direct, w, h);
    for (HDC dc : {direct.dc, compatible.dc}) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Rectangle(dc, 0, 0, w, h);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        SelectObject(dc, GetStockObject(WHITE_PEN));
        // Tall boxes whose top is on the surface: together their shapes
        // take some 1.8 million values, more than are kept.
        for (int i = 0; i < 600; ++i) {
            const int x = (i * 7) % w, y = (i * 5) % h - 8, height = 1500 + 5 * i, width = 40 + 3 * i;
            Ellipse(dc, x - width / 2, y, x - width / 2 + width, y + height);
        }
    }
    EXPECT_EQ(FirstDifference(compatible.Pixels(), direct), "none");
}

// A box over the whole bitmap hides the figures before it, which need not
// be drawn; one that leaves out a single row or column hides nothing there.
TEST(Batches, OnlyABoxOverEverythingHidesWhatCameBefore)
{
    const int w = 40, h = 30;
    const struct {
        const char* what;
        int left, top, right, bottom;
    } boxes[] = {
        {"everything", 0, 0, w, h},
        {"everything and more", -5, -5, w + 5, h + 5},
        {"all but the left column", 1, 0, w, h},
        {"all but the top row", 0, 1, w, h},
        {"all but the right column", 0, 0, w - 1, h},
        {"all but the bottom row", 0, 0, w, h - 1},
    };
    for (const auto& box : boxes) {
        Surface direct(w, h);
        CompatibleSurface compatible(direct, w, h);
        for (HDC dc : {direct.dc, compatible.dc}) {
            DrawScript(dc, w, h, 5, 60);
            // No outline: the inside reaches one short of right and bottom.
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, GetStockObject(GRAY_BRUSH));
            Rectangle(dc, box.left, box.top, box.right + 1, box.bottom + 1);
            SelectObject(dc, GetStockObject(BLACK_PEN));
            MoveToEx(dc, 3, 3, nullptr);
            LineTo(dc, 30, 20);
        }
        EXPECT_EQ(FirstDifference(compatible.Pixels(), direct), "none") << box.what;
    }
}
#endif

// Whatever looks at the pixels sees every figure drawn before, in order.
TEST(Batches, PixelsAreSettledForWhoeverLooks)
{
    Surface probe(8, 8);
    CompatibleSurface surface(probe, 8, 8);
    HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    SelectObject(surface.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(surface.dc, GetStockObject(NULL_PEN));
    Rectangle(surface.dc, 0, 0, 9, 9);

    // Read back one pixel.
    SelectObject(surface.dc, red);
    MoveToEx(surface.dc, 0, 2, nullptr);
    LineTo(surface.dc, 8, 2);
    EXPECT_EQ(GetPixel(surface.dc, 3, 2), RGB(255, 0, 0));

    // Copied out: later figures over earlier ones, the last one showing.
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    MoveToEx(surface.dc, 3, 0, nullptr);
    LineTo(surface.dc, 3, 8);
    BitBlt(probe.dc, 0, 0, 8, 8, surface.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(probe.Picture({{0xFFFFFFu, '#'}, {0xFF0000u, 'o'}}),
              Rows({"...#....", "...#....", "ooo#oooo", "...#....", "...#....", "...#....", "...#....", "...#...."}));

    // A pixel set on its own lands after the figures before it.
    Ellipse(surface.dc, 0, 4, 8, 8);
    SetPixel(surface.dc, 3, 5, RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(surface.dc, 3, 5), RGB(0, 0, 255));

    // Another context drawing into the same bitmap comes after the first.
    HDC other = CreateCompatibleDC(probe.dc);
    SelectObject(surface.dc, surface.previous);
    HGDIOBJ before = SelectObject(other, surface.bitmap);
    SelectObject(other, red);
    MoveToEx(other, 0, 7, nullptr);
    LineTo(other, 8, 7);
    EXPECT_EQ(GetPixel(other, 6, 7), RGB(255, 0, 0));
    SelectObject(other, GetStockObject(BLACK_PEN));
    SelectObject(other, before);
    DeleteDC(other);
    SelectObject(surface.dc, surface.bitmap);
    SelectObject(surface.dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);
}

// A bitmap deleted with figures still waiting leaves nothing behind that a
// later flush could reach.
TEST(Batches, DeletingABitmapWithFiguresWaitingIsSafe)
{
    Surface probe(4, 4);
    for (int i = 0; i < 3; ++i) {
        HDC dc = CreateCompatibleDC(probe.dc);
        HBITMAP bitmap = CreateCompatibleBitmap(probe.dc, 640, 480);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        SelectObject(dc, GetStockObject(WHITE_PEN));
        for (int k = 0; k < 100; ++k) {
            MoveToEx(dc, k, 0, nullptr);
            LineTo(dc, 640 - k, 480);
            Ellipse(dc, k, k, 300 + k, 200 + k);
        }
        SelectObject(dc, previous);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_TRUE(DeleteDC(dc));
    }
    EXPECT_TRUE(GdiFlush());
}

} // namespace
