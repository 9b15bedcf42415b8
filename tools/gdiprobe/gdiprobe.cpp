// gdiprobe: draws a fixed set of figures into 32-bit memory surfaces with
// nothing but GDI calls and writes their pixels as small ASCII pictures, so
// the output of our GDI and of a real one can be compared figure by figure.
//
//   gdiprobe --write FILE            write every case
//   gdiprobe --compare FILE [CLASS,...]
//       draw every case, compare with FILE, print the agreement per class;
//       fail when a listed class (or any, with "all") differs.
//   gdiprobe --show NAME             print one case (prefix match)
//   gdiprobe --write-shapes FILE     write the ellipse shape table
//   gdiprobe --compare-shapes FILE
//       draw every ellipse of the table, compare with FILE, print the
//       agreement; fail on any difference.
#include "platform/win32.h"
#include "tests/support/dib32.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const COLORREF background = RGB(0x10, 0x20, 0x30);
const COLORREF penColor = RGB(0xFF, 0x00, 0x00);
const COLORREF brushColor = RGB(0x00, 0x00, 0xFF);

struct Image {
    std::string cls;
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB
    int result = -1;                   // what the case's blit returned; -1: no blit
};

// What the last blit of a case returned.
int blitResult = -1;

struct Case {
    std::string cls;
    std::string name;
    int width;
    int height;
    std::function<void(HDC)> draw;
};

using dib32::Pixel;

// A 32-bit top-down surface filled with the background colour, drawn on by
// the case, and read back through GetDIBits.
bool Render(const Case& c, Image* out)
{
    out->cls = c.cls;
    out->name = c.name;
    out->width = c.width;
    out->height = c.height;
    out->pixels.assign(std::size_t(c.width) * c.height, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return false;
    std::uint32_t* p = nullptr;
    HBITMAP bitmap = dib32::Section(dc, c.width, c.height, &p);
    if (!bitmap || !p) {
        DeleteDC(dc);
        return false;
    }
    for (int i = 0; i < c.width * c.height; ++i)
        p[i] = Pixel(background);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HPEN pen = CreatePen(PS_SOLID, 0, penColor);
    HBRUSH brush = CreateSolidBrush(brushColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    blitResult = -1;
    c.draw(dc);
    GdiFlush();
    // Only the blit table keeps what its calls returned.
    if (c.cls.rfind("blit", 0) == 0)
        out->result = blitResult;
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldBitmap);
    DeleteObject(pen);
    DeleteObject(brush);
    int lines = dib32::Read(dc, bitmap, c.width, c.height, out->pixels.data());
    DeleteObject(bitmap);
    DeleteDC(dc);
    return lines == c.height;
}

// --- the cases ---------------------------------------------------------------

void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

std::string Name(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

void AddLines(std::vector<Case>& cases)
{
    // Every direction and every length up to 8 from one start point: all
    // octants, axes, diagonals and the ties between them.
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
            cases.push_back({"lines", Name("fan %+d %+d", dx, dy), 19, 19,
                             [dx, dy](HDC dc) { Line(dc, 9, 9, 9 + dx, 9 + dy); }});
    // Long shallow and steep lines whose error terms take many values.
    const int longEnds[][2] = {{37, 11}, {11, 37}, {-37, 13}, {-13, -37}, {40, -17}, {-40, 17}, {39, 26}, {26, -39}};
    for (const auto& e : longEnds)
        cases.push_back({"lines", Name("long %+d %+d", e[0], e[1]), 82, 82,
                         [e](HDC dc) { Line(dc, 41, 41, 41 + e[0], 41 + e[1]); }});
    // Thousands of pixels, mostly outside a small surface.
    const int distant[][4] = {
        {-3000, -1234, 3100, 1500}, {3100, 1500, -3000, -1234}, {-2000, 5000, 2100, -4000},
        {10, -5000, 20, 5000}, {20, 5000, 10, -5000}, {-5000, 30, 5000, 33}, {5000, 33, -5000, 30},
        {-100000, -99990, 100000, 100011}, {100000, -100000, -100000, 100000}, {-100000, 31, 100000, 31},
        {31, -100000, 31, 100000}, {-99999, 77777, 88888, -66666}, {12, 20, 100000, -3},
        {-100000, 40, 40, 17}, {50, 60, 70000, 99999}, {-7000, -7000, 7000, 7000}, {-7000, 7064, 7063, -7000},
        {-1, 5, 64, 6}, {5, -1, 6, 64}, {0, 0, 64, 64}, {63, 0, -1, 64},
        {-50, 10, -10, 60}, {70, 10, 200, 60}, {10, -50, 60, -10}, {10, 70, 60, 200}, // wholly outside
    };
    for (const auto& f : distant)
        cases.push_back({"lines", Name("far %d %d %d %d", f[0], f[1], f[2], f[3]), 64, 64,
                         [f](HDC dc) { Line(dc, f[0], f[1], f[2], f[3]); }});
    // Starting inside and leaving through every side and corner.
    const int leave[][2] = {{-40, 15}, {100, 20}, {25, -40}, {30, 100}, {-40, -45}, {100, -30}, {-20, 100}, {90, 90}, {3000, 1}, {-1, -3000}};
    for (const auto& l : leave)
        cases.push_back({"lines", Name("leave %d %d", l[0], l[1]), 48, 40,
                         [l](HDC dc) { Line(dc, 21, 17, l[0], l[1]); }});
    // A closed polyline: each segment starts where the last stopped.
    cases.push_back({"lines", "polyline triangle", 24, 24, [](HDC dc) {
                         MoveToEx(dc, 3, 4, nullptr);
                         LineTo(dc, 20, 7);
                         LineTo(dc, 11, 21);
                         LineTo(dc, 3, 4);
                     }});
    cases.push_back({"lines", "polyline square spiral", 40, 40, [](HDC dc) {
                         int x = -5, y = 3, arm = 50;
                         MoveToEx(dc, x, y, nullptr);
                         for (int i = 0; i < 16; ++i) {
                             arm -= 7;
                             y += 1;
                             x -= 2;
                             switch (i % 4) {
                             case 0: x += arm; break;
                             case 1: y += arm; break;
                             case 2: x -= arm; break;
                             default: y -= arm; break;
                             }
                             LineTo(dc, x, y);
                         }
                     }});
}

void AddBoxes(std::vector<Case>& cases, const char* cls, BOOL(WINAPI* figure)(HDC, int, int, int, int))
{
    const bool ellipse = figure == Ellipse;
    // Tiny and degenerate boxes, given both ways round, outline only and filled.
    for (int fill = 0; fill < 2; ++fill)
        for (int h = 0; h <= 4; ++h)
            for (int w = 0; w <= 4; ++w)
                for (int swap = 0; swap < 4; ++swap) {
                    int l = 4, t = 4, r = 4 + w, b = 4 + h;
                    if (swap & 1)
                        std::swap(l, r);
                    if (swap & 2)
                        std::swap(t, b);
                    if (((swap & 1) && w == 0) || ((swap & 2) && h == 0))
                        continue;
                    cases.push_back({cls, std::string(fill ? "tiny filled " : "tiny hollow ") + Name("%d %d %d %d", l, t, r, b), 12, 12,
                                     [fill, l, t, r, b, figure](HDC dc) {
                                         if (!fill)
                                             SelectObject(dc, GetStockObject(NULL_BRUSH));
                                         figure(dc, l, t, r, b);
                                     }});
                }
    // Every size up to 24 x 24, filled, so outline and inside both show.
    const int sweep = ellipse ? 24 : 9;
    for (int h = 1; h <= sweep; ++h)
        for (int w = 1; w <= sweep; ++w)
            cases.push_back({cls, Name("size %d %d", w, h), w + 4, h + 4,
                             [w, h, figure](HDC dc) { figure(dc, 2, 2, 2 + w, 2 + h); }});
    // Large, exchanged and partly outside, hollow and filled, stock brushes too.
    struct Box {
        const char* what;
        int l, t, r, b;
        int brush; // -1: the solid brush, else a stock object
    };
    const Box boxes[] = {
        {"large", 3, 2, 61, 50, -1}, {"large hollow", 3, 2, 61, 50, NULL_BRUSH},
        {"large white", 1, 5, 60, 62, WHITE_BRUSH}, {"large black", 1, 5, 60, 62, BLACK_BRUSH},
        {"wide", 1, 20, 63, 27, -1}, {"tall", 30, 0, 37, 64, -1},
        {"exchanged", 61, 50, 3, 2, -1}, {"exchanged x", 50, 2, 3, 40, NULL_BRUSH}, {"exchanged y", 3, 40, 50, 2, -1},
        {"out left", -20, 10, 20, 40, -1}, {"out top", 10, -25, 40, 20, -1}, {"out right", 44, 8, 90, 30, -1},
        {"out bottom", 8, 44, 30, 90, NULL_BRUSH}, {"out corner", -30, -30, 10, 12, -1}, {"out all", -10, -10, 74, 74, -1},
        {"out all hollow", -10, -10, 74, 74, NULL_BRUSH}, {"surface", 0, 0, 64, 64, BLACK_BRUSH},
        {"huge", -100000, -100000, 100000, 100000, -1}, {"huge hollow", -100000, -90000, 100000, 90000, NULL_BRUSH},
        {"outside", 70, 70, 90, 90, -1}, {"odd circle", 5, 5, 48, 48, NULL_BRUSH}, {"even circle", 5, 5, 49, 49, NULL_BRUSH},
        {"ring -20", 32 + 20, 32 + 20, 32 - 20, 32 - 20, NULL_BRUSH}, {"ring 20", 32 - 20, 32 - 20, 32 + 20, 32 + 20, NULL_BRUSH},
        {"flat", 2, 30, 62, 32, -1}, {"thin", 30, 2, 32, 62, -1},
        // Vast boxes whose curve crosses the surface: a circle and an ellipse
        // about 140000 wide, met where they run diagonally.
        {"vast circle", -20471, -20471, 119529, 119529, NULL_BRUSH}, {"vast circle filled", -20471, -20471, 119529, 119529, -1},
        {"vast slant", -20471, -9487, 119529, 55513, NULL_BRUSH},
    };
    for (const Box& box : boxes)
        cases.push_back({cls, box.what, 64, 64, [box, figure](HDC dc) {
                             if (box.brush >= 0)
                                 SelectObject(dc, GetStockObject(box.brush));
                             figure(dc, box.l, box.t, box.r, box.b);
                         }});
    const Box big[] = {{"big", 4, 3, 196, 150, NULL_BRUSH}, {"big filled", 10, 9, 190, 120, -1},
                       {"big long", 0, 70, 200, 81, NULL_BRUSH}, {"big high", 95, 0, 104, 150, NULL_BRUSH}};
    for (const Box& box : big)
        cases.push_back({cls, box.what, 200, 152, [box, figure](HDC dc) {
                             if (box.brush >= 0)
                                 SelectObject(dc, GetStockObject(box.brush));
                             figure(dc, box.l, box.t, box.r, box.b);
                         }});
    // Without an outline the inside is all there is.
    cases.push_back({cls, "null pen", 16, 16, [figure](HDC dc) {
                         SelectObject(dc, GetStockObject(NULL_PEN));
                         figure(dc, 2, 3, 13, 11);
                     }});
}

// A source with a distinct colour in every pixel, so each destination pixel
// tells which source pixel it came from.
void Stretch(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool bitBlt = false,
             int width = 7, int height = 5)
{
    HDC source = CreateCompatibleDC(dc);
    std::uint32_t* p = nullptr;
    HBITMAP bitmap = dib32::Section(source, width, height, &p);
    if (!source || !bitmap || !p) {
        if (bitmap)
            DeleteObject(bitmap);
        if (source)
            DeleteDC(source);
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[y * width + x] = 0x404040u + std::uint32_t(x % 32) * 0x40000u + std::uint32_t(y + x / 32) * 0x1800u +
                               std::uint32_t(x + y) * 2u;
    HGDIOBJ old = SelectObject(source, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    if (bitBlt)
        blitResult = BitBlt(dc, dx, dy, dw, dh, source, sx, sy, SRCCOPY) ? 1 : 0;
    else
        blitResult = StretchBlt(dc, dx, dy, dw, dh, source, sx, sy, sw, sh, SRCCOPY) ? 1 : 0;
    SelectObject(source, old);
    DeleteObject(bitmap);
    DeleteDC(source);
}

void AddStretches(std::vector<Case>& cases)
{
    struct S {
        const char* what;
        int dx, dy, dw, dh, sx, sy, sw, sh;
    };
    const S list[] = {
        {"one to one", 3, 2, 7, 5, 0, 0, 7, 5},
        {"part", 1, 1, 4, 3, 2, 1, 4, 3},
        {"up 2", 1, 1, 14, 10, 0, 0, 7, 5},
        {"up 3", 0, 0, 21, 15, 0, 0, 7, 5},
        {"up odd", 1, 2, 17, 13, 0, 0, 7, 5},
        {"up odd 2", 0, 0, 23, 19, 1, 1, 5, 3},
        {"down", 2, 2, 3, 2, 0, 0, 7, 5},
        {"down 2", 2, 2, 5, 4, 0, 0, 7, 5},
        {"down 1", 2, 2, 1, 1, 0, 0, 7, 5},
        {"mixed", 2, 2, 15, 3, 0, 0, 7, 5},
        {"mirror x", 2, 2, -7, 5, 0, 0, 7, 5},
        {"mirror dest x", 12, 2, -7, 5, 0, 0, 7, 5},
        {"mirror dest y", 2, 9, 7, -5, 0, 0, 7, 5},
        {"mirror source", 2, 2, 7, 5, 6, 4, -7, -5},
        {"mirror both", 12, 9, -7, -5, 6, 4, -7, -5},
        {"mirror up", 20, 1, -17, 13, 0, 0, 7, 5},
        {"clip dest", -3, -2, 14, 10, 0, 0, 7, 5},
        {"clip dest far", 16, 18, 14, 10, 0, 0, 7, 5},
        {"clip source", 2, 2, 7, 5, -2, -1, 7, 5},
        {"clip source far", 2, 2, 14, 10, 3, 2, 7, 5},
        {"empty", 2, 2, 0, 5, 0, 0, 7, 5},
    };
    for (const S& s : list)
        cases.push_back({"stretch", s.what, 24, 20,
                         [s](HDC dc) { Stretch(dc, s.dx, s.dy, s.dw, s.dh, s.sx, s.sy, s.sw, s.sh); }});
    // Shrinking and growing one row or column, for every pair of lengths.
    const int lengths[] = {1, 2, 3, 4, 5, 7, 10, 13, 31, 61};
    for (int from : lengths)
        for (int to : lengths) {
            if (from == to)
                continue;
            cases.push_back({"stretch", Name("row %d to %d", from, to), to, 1,
                             [from, to](HDC dc) { Stretch(dc, 0, 0, to, 1, 0, 0, from, 1, false, from, 1); }});
            cases.push_back({"stretch", Name("column %d to %d", from, to), 1, to,
                             [from, to](HDC dc) { Stretch(dc, 0, 0, 1, to, 0, 0, 1, from, false, 1, from); }});
        }
    cases.push_back({"stretch", "bitblt", 24, 20, [](HDC dc) { Stretch(dc, 3, 4, 7, 5, 0, 0, 0, 0, true); }});
    cases.push_back({"stretch", "bitblt clipped", 24, 20, [](HDC dc) { Stretch(dc, 20, -2, 7, 5, 1, 0, 0, 0, true); }});
}

// --- blits from rules ---------------------------------------------------------
// One axis of a blit: lengths S (source) and D (destination), the signs of
// both extents, and where the normalised rectangles lie: the source's first
// pixel at sourceLow in a bitmap 8 long, the destination's at destLow in a
// surface 12 long.
struct BlitAxis {
    int s, d;
    bool sourceMirror, destMirror;
    int sourceLow, destLow;

    int SourceOrigin() const { return sourceMirror ? sourceLow + s - 1 : sourceLow; }
    int SourceExtent() const { return sourceMirror ? -s : s; }
    int DestOrigin() const { return destMirror ? destLow + d - 1 : destLow; }
    int DestExtent() const { return destMirror ? -d : d; }
    bool SourceCut() const { return sourceLow < 0 || sourceLow + s > 8; }
};

const int blitSource = 8, blitSurface = 12;

// Ratios below, at and above 1, halving two into one, a single pixel from
// many, and shrinks whose visible part is under one pixel's share.
const int blitRatios[][2] = {{5, 5}, {4, 7}, {3, 8}, {1, 3}, {7, 4}, {8, 3}, {2, 1}, {9, 2}, {12, 5}, {16, 1}, {20, 3}};

// Every source position that leaves part of it inside the bitmap: cut at
// the start, in the middle of its length, by one pixel, not at all, and
// the same at the far end; longer than the bitmap, cut at both.
std::vector<int> SourceLows(int s)
{
    std::vector<int> lows = {-s + 1, -s / 2, -1, 0, blitSource - s, blitSource - s / 2, blitSource - 1};
    if (s > blitSource)
        lows.push_back(-2);
    std::sort(lows.begin(), lows.end());
    lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
    std::vector<int> partly;
    for (int low : lows)
        if (low > -s && low < blitSource)
            partly.push_back(low);
    return partly;
}

// Inside the surface, and cut by it at either end.
std::vector<int> DestLows(int d) { return {2, -d / 2 - 1, blitSurface - d / 2 - 1}; }

std::vector<BlitAxis> BlitAxes(bool withDestCuts)
{
    std::vector<BlitAxis> axes;
    for (const auto& ratio : blitRatios)
        for (int signs = 0; signs < 4; ++signs)
            for (int sourceLow : SourceLows(ratio[0])) {
                std::vector<int> destLows = DestLows(ratio[1]);
                if (!withDestCuts)
                    destLows.resize(1);
                for (int destLow : destLows)
                    axes.push_back({ratio[0], ratio[1], (signs & 1) != 0, (signs & 2) != 0, sourceLow, destLow});
            }
    return axes;
}

// Wine pins a mirrored image whose source is cut at the wrong end of the
// destination, and moves a one-to-one axis whose source is cut by a pixel
// when the other halves two into one; ours keeps the geometry, so these
// cases are compared only under Wine.
bool BlitQuirk(const BlitAxis& a, const BlitAxis& b)
{
    auto mirrorCut = [](const BlitAxis& x) { return x.sourceMirror != x.destMirror && x.SourceCut(); };
    auto halvesCut = [](const BlitAxis& x) { return x.s == 2 && x.d == 1; };
    auto plainCut = [](const BlitAxis& x) { return x.s == x.d && x.SourceCut(); };
    return mirrorCut(a) || mirrorCut(b) || (halvesCut(a) && plainCut(b)) || (halvesCut(b) && plainCut(a));
}

std::string AxisName(const BlitAxis& a)
{
    return Name("%d>%d @%d>%d", a.SourceExtent(), a.DestExtent(), a.sourceLow, a.destLow);
}

// The plain axis the other one is paired with: three pixels copied one to one.
const BlitAxis plainAxis{3, 3, false, false, 0, 0};

void AddBlitCase(std::vector<Case>& cases, const BlitAxis& x, const BlitAxis& y)
{
    const int width = x.d == 3 && x.destLow == 0 && x.s == 3 ? 3 : blitSurface;
    const int height = y.d == 3 && y.destLow == 0 && y.s == 3 ? 3 : blitSurface;
    const int sourceWidth = width == 3 ? 3 : blitSource, sourceHeight = height == 3 ? 3 : blitSource;
    cases.push_back({BlitQuirk(x, y) ? "blit-quirks" : "blit", AxisName(x) + " x " + AxisName(y), width, height,
                     [x, y, sourceWidth, sourceHeight](HDC dc) {
                         Stretch(dc, x.DestOrigin(), y.DestOrigin(), x.DestExtent(), y.DestExtent(), x.SourceOrigin(),
                                 y.SourceOrigin(), x.SourceExtent(), y.SourceExtent(), false, sourceWidth,
                                 sourceHeight);
                     }});
}

void AddBlits(std::vector<Case>& cases)
{
    // Each axis on its own, against a plain one.
    for (const BlitAxis& a : BlitAxes(true)) {
        AddBlitCase(cases, a, plainAxis);
        AddBlitCase(cases, plainAxis, a);
    }
    // Both axes at once: every ratio with every other, cut at the start.
    for (const auto& rx : blitRatios)
        for (const auto& ry : blitRatios)
            for (int signs = 0; signs < 4; ++signs)
                AddBlitCase(cases, {rx[0], rx[1], (signs & 1) != 0, false, -1, 2},
                            {ry[0], ry[1], false, (signs & 2) != 0, blitSource - ry[0] / 2 - 1, 2});
    // Copies within one surface whose destination overlaps the source in
    // each of the eight directions, near and far, as plain copies, stretches
    // and mirrors.
    struct Kind {
        const char* what;
        int dw, dh, sw, sh;
        bool bitBlt;
    };
    const Kind kinds[] = {{"bitblt", 4, 3, 4, 3, true},       {"one to one", 4, 3, 4, 3, false},
                          {"mirror x", -4, 3, 4, 3, false},   {"mirror y", 4, -3, 4, 3, false},
                          {"grow", 6, 5, 4, 3, false},         {"shrink", 3, 2, 5, 4, false}};
    for (const Kind& k : kinds)
        for (int distance = 1; distance <= 3; distance += 2)
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    if (!ox && !oy)
                        continue;
                    const int sx = 2, sy = 2, dx = sx + ox * distance, dy = sy + oy * distance;
                    cases.push_back({"blit-overlap", std::string(k.what) + Name(" %+d %+d", ox * distance, oy * distance),
                                     8, 8, [k, sx, sy, dx, dy](HDC dc) {
                                         // A distinct colour in every pixel first.
                                         Stretch(dc, 0, 0, 8, 8, 0, 0, 8, 8, false, 8, 8);
                                         const int ox0 = k.dw < 0 ? dx - k.dw - 1 : dx;
                                         const int oy0 = k.dh < 0 ? dy - k.dh - 1 : dy;
                                         SetStretchBltMode(dc, COLORONCOLOR);
                                         const BOOL ok = k.bitBlt ? BitBlt(dc, dx, dy, k.dw, k.dh, dc, sx, sy, SRCCOPY)
                                                                  : StretchBlt(dc, ox0, oy0, k.dw, k.dh, dc, sx, sy,
                                                                               k.sw, k.sh, SRCCOPY);
                                         blitResult = ok ? 1 : 0;
                                     }});
                }
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    AddLines(cases);
    AddBoxes(cases, "rectangles", Rectangle);
    AddBoxes(cases, "ellipses", Ellipse);
    AddStretches(cases);
    AddBlits(cases);
    return cases;
}

// --- the file format ---------------------------------------------------------
//   case CLASS WIDTH HEIGHT NAME...
//   palette C=RRGGBB ...
//   HEIGHT rows of WIDTH characters
//   end
//   result 0|1            (blits: what the call returned)

const char paletteChars[] = ".#oabcdefghijklmnpqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@$%&*+=-~^";

void WriteImage(std::ostream& out, const Image& image)
{
    std::map<std::uint32_t, char> palette;
    std::string order;
    auto fixed = [&](std::uint32_t pixel, char c) {
        palette[pixel] = c;
    };
    fixed(Pixel(background), '.');
    fixed(Pixel(penColor), '#');
    fixed(Pixel(brushColor), 'o');
    std::size_t next = 3;
    std::string rows;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t p = image.pixels[std::size_t(y) * image.width + x];
            auto it = palette.find(p);
            if (it == palette.end()) {
                char c = next < sizeof paletteChars - 1 ? paletteChars[next++] : '?';
                it = palette.emplace(p, c).first;
            }
            rows += it->second;
        }
        rows += '\n';
    }
    out << "case " << image.cls << ' ' << image.width << ' ' << image.height << ' ' << image.name << "\npalette";
    for (const auto& [pixel, c] : palette) {
        char entry[16];
        std::snprintf(entry, sizeof entry, " %c=%06x", c, unsigned(pixel));
        out << entry;
    }
    out << '\n' << rows << "end\n";
    if (image.result >= 0)
        out << "result " << image.result << '\n';
}

bool ReadImages(const char* path, std::vector<Image>* images)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("result ", 0) == 0 && !images->empty()) {
            images->back().result = std::atoi(line.c_str() + 7);
            continue;
        }
        if (line.rfind("case ", 0) != 0)
            continue;
        Image image;
        std::istringstream head(line.substr(5));
        head >> image.cls >> image.width >> image.height;
        std::getline(head >> std::ws, image.name);
        std::map<char, std::uint32_t> palette;
        if (!std::getline(in, line) || line.rfind("palette", 0) != 0)
            return false;
        std::istringstream entries(line.substr(7));
        std::string entry;
        while (entries >> entry)
            if (entry.size() > 2)
                palette[entry[0]] = std::uint32_t(std::strtoul(entry.c_str() + 2, nullptr, 16));
        for (int y = 0; y < image.height; ++y) {
            if (!std::getline(in, line) || int(line.size()) != image.width)
                return false;
            for (char c : line)
                image.pixels.push_back(palette.count(c) ? palette[c] : 0xFFFFFFFFu);
        }
        images->push_back(std::move(image));
    }
    return true;
}

std::vector<Image> RenderAll()
{
    std::vector<Image> images;
    for (const Case& c : AllCases()) {
        Image image;
        if (!Render(c, &image))
            std::fprintf(stderr, "gdiprobe: %s / %s: surface failed\n", c.cls.c_str(), c.name.c_str());
        images.push_back(std::move(image));
    }
    return images;
}

void ShowPair(const Image& mine, const Image& theirs)
{
    std::printf("  %s / %s  (this GDI | reference, x: differs)\n", mine.cls.c_str(), mine.name.c_str());
    std::ostringstream a, b;
    WriteImage(a, mine);
    WriteImage(b, theirs);
    std::istringstream ra(a.str()), rb(b.str());
    std::string la, lb;
    std::getline(ra, la);
    std::getline(rb, lb);
    std::getline(ra, la);
    std::getline(rb, lb);
    std::printf("  %s\n  %s\n", la.c_str(), lb.c_str());
    for (int y = 0; y < mine.height; ++y) {
        std::getline(ra, la);
        std::getline(rb, lb);
        std::string marks;
        for (int x = 0; x < mine.width; ++x)
            marks += mine.pixels[std::size_t(y) * mine.width + x] == theirs.pixels[std::size_t(y) * mine.width + x] ? ' ' : 'x';
        std::printf("  %s | %s | %s\n", la.c_str(), lb.c_str(), marks.c_str());
    }
}

int Compare(const char* path, const std::string& required, int show)
{
    std::vector<Image> reference;
    if (!ReadImages(path, &reference)) {
        std::fprintf(stderr, "gdiprobe: cannot read %s\n", path);
        return 2;
    }
    std::map<std::string, const Image*> byName;
    for (const Image& image : reference)
        byName[image.cls + "/" + image.name] = &image;
    struct Tally {
        long cases = 0, casesDiffering = 0, missing = 0;
        long long pixels = 0, pixelsDiffering = 0;
        long resultsDiffering = 0;
    };
    std::map<std::string, Tally> tallies;
    int shown = 0;
    for (const Image& mine : RenderAll()) {
        Tally& tally = tallies[mine.cls];
        ++tally.cases;
        auto it = byName.find(mine.cls + "/" + mine.name);
        if (it == byName.end() || it->second->width != mine.width || it->second->height != mine.height) {
            ++tally.missing;
            continue;
        }
        long differing = 0;
        for (std::size_t i = 0; i < mine.pixels.size(); ++i)
            differing += mine.pixels[i] != it->second->pixels[i];
        tally.pixels += static_cast<long long>(mine.pixels.size());
        tally.pixelsDiffering += differing;
        const bool resultDiffers = mine.result != it->second->result;
        tally.resultsDiffering += resultDiffers;
        if (differing || resultDiffers) {
            ++tally.casesDiffering;
            if (shown++ < show) {
                ShowPair(mine, *it->second);
                if (resultDiffers)
                    std::printf("  returned %d here, %d in the reference\n", mine.result, it->second->result);
            }
        }
    }
    int status = 0;
    for (const auto& [cls, t] : tallies) {
        bool must = required == "all" || ("," + required + ",").find("," + cls + ",") != std::string::npos;
        bool same = t.pixelsDiffering == 0 && t.missing == 0 && t.resultsDiffering == 0;
        std::printf("%-12s %4ld cases, %4ld differ, %ld missing; pixels differing %lld / %lld (%.4f%%), results "
                    "differing %ld%s\n",
                    cls.c_str(), t.cases, t.casesDiffering, t.missing, t.pixelsDiffering, t.pixels,
                    t.pixels ? 100.0 * double(t.pixelsDiffering) / double(t.pixels) : 0.0, t.resultsDiffering,
                    must ? (same ? "  identical, as required" : "  MUST BE IDENTICAL") : "");
        if (must && !same)
            status = 1;
    }
    return status;
}

// --- the ellipse shape table -------------------------------------------------
// Every ellipse from 1 x 1 to 64 x 64 and a sample of larger, flat and tall
// ones, each drawn alone in its own surface, hollow and filled, kept as the
// runs of its outline: for each row of the top half, the columns of the
// left run. The rest of the picture follows by mirroring, which writing the
// table checks, and the inside is the span between the runs.
//
//   W H RUN RUN ...   one line per size, RUN = FIRST-LAST or "." for a row
//                     with no outline, either followed by *N for N equal rows

struct Run {
    int first, last; // first > last: no outline in the row
    bool operator==(const Run& o) const
    {
        return (first > last && o.first > o.last) || (first == o.first && last == o.last);
    }
};

struct Size {
    int w, h;
    bool operator<(const Size& o) const { return w != o.w ? w < o.w : h < o.h; }
};

std::vector<Size> ShapeSizes()
{
    std::vector<Size> sizes;
    for (int h = 1; h <= 64; ++h)
        for (int w = 1; w <= 64; ++w)
            sizes.push_back({w, h});
    for (int s = 65; s <= 400; s += 15) {
        sizes.push_back({s, s});
        sizes.push_back({s, s + 1});
        sizes.push_back({s + 1, s});
    }
    const int thin[] = {1, 2, 3, 4, 5, 7, 10};
    const int lengths[] = {100, 300, 301, 999};
    for (int t : thin)
        for (int l : lengths) {
            sizes.push_back({l, t});
            sizes.push_back({t, l});
        }
    // A fixed pseudo-random sample of the rest.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % 400) + 1;
    };
    for (int i = 0; i < 200; ++i) {
        const int w = next();
        sizes.push_back({w, next()});
    }
    return sizes;
}

// One ellipse inscribed in the box (1, 1)-(1 + w, 1 + h) of a surface one
// pixel larger on every side, so that a pixel drawn outside the box shows.
Image DrawShape(Size s, bool filled)
{
    Case c{"shapes", Name(filled ? "filled %d %d" : "hollow %d %d", s.w, s.h), s.w + 2, s.h + 2, [s, filled](HDC dc) {
               if (!filled)
                   SelectObject(dc, GetStockObject(NULL_BRUSH));
               Ellipse(dc, 1, 1, 1 + s.w, 1 + s.h);
           }};
    Image image;
    if (!Render(c, &image))
        std::fprintf(stderr, "gdiprobe: %s: surface failed\n", c.name.c_str());
    return image;
}

// What the runs draw: the outline, and with a brush the inside.
Image ShapePicture(Size s, const std::vector<Run>& runs, bool filled)
{
    Image image;
    image.cls = "shapes";
    image.name = Name(filled ? "filled %d %d" : "hollow %d %d", s.w, s.h);
    image.width = s.w + 2;
    image.height = s.h + 2;
    image.pixels.assign(std::size_t(image.width) * image.height, Pixel(background));
    for (int y = 0; y < s.h; ++y) {
        const Run run = runs[std::size_t(y < (s.h + 1) / 2 ? y : s.h - 1 - y)];
        if (run.first > run.last)
            continue;
        std::uint32_t* row = image.pixels.data() + std::size_t(y + 1) * image.width + 1;
        for (int x = 0; x < s.w; ++x) {
            const int m = std::min(x, s.w - 1 - x); // the column mirrored into the left half
            if (m >= run.first && m <= run.last)
                row[x] = Pixel(penColor);
            else if (filled && m > run.last)
                row[x] = Pixel(brushColor);
        }
    }
    return image;
}

// The runs of a drawn ellipse, or false (and why) when the picture is not a
// mirrored pair of runs per row with the inside between them. Rows without
// an outline must be empty, except that with allowStray they may hold
// inside pixels, which are counted.
bool ReadShape(const Image& image, Size s, bool filled, bool allowStray, std::vector<Run>* runs, long* stray,
               std::string* why)
{
    runs->clear();
    for (int y = 0; y < (s.h + 1) / 2; ++y) {
        const std::uint32_t* row = image.pixels.data() + std::size_t(y + 1) * image.width + 1;
        Run run{s.w, s.w - 1};
        for (int x = 0; x <= (s.w - 1) / 2 && run.first > run.last; ++x)
            if (row[x] == Pixel(penColor)) {
                run.first = x;
                run.last = x;
                while (run.last + 1 <= (s.w - 1) / 2 && row[run.last + 1] == Pixel(penColor))
                    ++run.last;
            }
        runs->push_back(run);
    }
    const Image expected = ShapePicture(s, *runs, filled);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::size_t i = std::size_t(y) * image.width + x;
            if (image.pixels[i] == expected.pixels[i])
                continue;
            const int k = y - 1 < (s.h + 1) / 2 ? y - 1 : s.h - y;
            const bool outlineless = y >= 1 && y <= s.h && (*runs)[std::size_t(k)].first > (*runs)[std::size_t(k)].last;
            if (allowStray && filled && outlineless && image.pixels[i] == Pixel(brushColor)) {
                ++*stray;
                continue;
            }
            *why = Name("pixel (%d, %d) of the box is not a mirrored run or the inside between them", x - 1, y - 1);
            return false;
        }
    return true;
}

std::string FormatRuns(const std::vector<Run>& runs)
{
    std::string text;
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t n = 1;
        while (i + n < runs.size() && runs[i + n] == runs[i])
            ++n;
        text += runs[i].first > runs[i].last ? std::string(" .") : Name(" %d-%d", runs[i].first, runs[i].last);
        if (n > 1)
            text += Name("*%d", int(n));
        i += n;
    }
    return text;
}

bool ParseRuns(const std::string& text, std::size_t rows, std::vector<Run>* runs)
{
    std::istringstream in(text);
    std::string token;
    runs->clear();
    while (in >> token) {
        Run run{1, 0};
        int n = 1;
        const std::size_t star = token.find('*');
        const std::string body = token.substr(0, star);
        if (star != std::string::npos && (n = std::atoi(token.c_str() + star + 1)) < 1)
            return false;
        if (body != "." && std::sscanf(body.c_str(), "%d-%d", &run.first, &run.last) != 2)
            return false;
        if (runs->size() + std::size_t(n) > rows)
            return false;
        runs->insert(runs->end(), std::size_t(n), run);
    }
    return runs->size() == rows;
}

// Draws the table with this build's GDI: every picture must be a mirrored
// pair of runs per row, the same hollow and filled.
int WriteShapes(const char* path)
{
    std::ofstream out(path, std::ios::binary);
    out << "# gdiprobe ellipse shapes: W H and the left run of each row of the top half\n";
    long stray = 0;
    for (Size s : ShapeSizes()) {
        std::vector<Run> hollow, filled;
        std::string why;
        if (!ReadShape(DrawShape(s, false), s, false, false, &hollow, &stray, &why) ||
            !ReadShape(DrawShape(s, true), s, true, true, &filled, &stray, &why)) {
            std::fprintf(stderr, "gdiprobe: ellipse %d x %d: %s\n", s.w, s.h, why.c_str());
            return 1;
        }
        if (!(filled == hollow)) {
            std::fprintf(stderr, "gdiprobe: ellipse %d x %d: the filled outline differs from the hollow one\n", s.w,
                         s.h);
            return 1;
        }
        out << s.w << ' ' << s.h << FormatRuns(hollow) << '\n';
    }
    if (stray)
        std::printf("%ld inside pixels in rows without an outline, left out\n", stray);
    return out ? 0 : 1;
}

int CompareShapes(const char* path, int show)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "gdiprobe: cannot read %s\n", path);
        return 2;
    }
    std::map<Size, std::vector<Run>> table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream head(line);
        Size s{0, 0};
        head >> s.w >> s.h;
        std::string rest;
        std::getline(head, rest);
        if (s.w < 1 || s.h < 1 || !ParseRuns(rest, std::size_t(s.h + 1) / 2, &table[s])) {
            std::fprintf(stderr, "gdiprobe: %s: bad line: %s\n", path, line.c_str());
            return 2;
        }
    }
#ifdef _WIN32
    // A real GDI may leave inside pixels in rows where it drew no outline.
    const bool allowStray = true;
#else
    const bool allowStray = false;
#endif
    int status = 0, shown = 0;
    for (int filled = 0; filled < 2; ++filled) {
        long cases = 0, differ = 0, missing = 0, stray = 0;
        long long pixels = 0, differing = 0;
        for (Size s : ShapeSizes()) {
            ++cases;
            auto it = table.find(s);
            if (it == table.end()) {
                ++missing;
                continue;
            }
            const Image mine = DrawShape(s, filled != 0);
            const Image theirs = ShapePicture(s, it->second, filled != 0);
            std::vector<Run> runs;
            std::string why;
            long strayHere = 0;
            const bool read = ReadShape(mine, s, filled != 0, allowStray, &runs, &strayHere, &why);
            long d = 0;
            if (!read || !(runs == it->second))
                for (std::size_t i = 0; i < mine.pixels.size(); ++i)
                    d += mine.pixels[i] != theirs.pixels[i];
            stray += strayHere;
            pixels += static_cast<long long>(mine.pixels.size());
            differing += d;
            if (!read || d) {
                ++differ;
                if (shown++ < show) {
                    ShowPair(mine, theirs);
                    if (!read)
                        std::printf("  %s\n", why.c_str());
                }
            }
        }
        std::printf("shapes %s %4ld cases, %4ld differ, %ld missing; pixels differing %lld / %lld (%.4f%%)%s\n",
                    filled ? "filled" : "hollow", cases, differ, missing, differing, pixels,
                    pixels ? 100.0 * double(differing) / double(pixels) : 0.0, differ || missing ? "" : "  identical");
        if (stray)
            std::printf("  %ld inside pixels in rows without an outline, not counted\n", stray);
        if (differ || missing)
            status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--write" && argc == 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out << "# gdiprobe pixels: one ASCII picture per case\n";
        for (const Image& image : RenderAll())
            WriteImage(out, image);
        return out ? 0 : 1;
    }
    if (mode == "--compare" && (argc == 3 || argc == 4 || argc == 5))
        return Compare(argv[2], argc >= 4 ? argv[3] : "", argc == 5 ? std::atoi(argv[4]) : 8);
    if (mode == "--show" && argc == 3) {
        for (const Image& image : RenderAll())
            if ((image.cls + "/" + image.name).rfind(argv[2], 0) == 0)
                WriteImage(std::cout, image);
        return 0;
    }
    if (mode == "--write-shapes" && argc == 3)
        return WriteShapes(argv[2]);
    if (mode == "--compare-shapes" && (argc == 3 || argc == 4))
        return CompareShapes(argv[2], argc == 4 ? std::atoi(argv[3]) : 4);
    std::fprintf(stderr, "usage: gdiprobe --write FILE | --compare FILE [CLASS,...|all] [SHOW] | --show NAME\n"
                         "       gdiprobe --write-shapes FILE | --compare-shapes FILE [SHOW]\n");
    return 2;
}
