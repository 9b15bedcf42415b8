// Copies between contexts (StretchBlt, BitBlt), the stretch mode, and
// reading a bitmap's pixels back (GetDIBits).
#include "objects.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Source step for each destination step of one axis: destination pixel i
// (0 at the origin, counting in the direction of the extent) takes source
// pixel floor((i * S + c) / D), S and D the source and destination lengths,
// counted from the source origin in its direction. The offset c is what
// Windows' stretching gives (as Wine reproduces it): growing, (S - 1) / 2;
// shrinking down, D / 2, so the first row survives; shrinking across,
// S - 1 - (D - 1) / 2, so the last column survives, and S - 2 into a
// single column. Divisions truncate.
struct Axis {
    long long destStart; // first destination pixel (the origin)
    int destStep;        // +1 or -1
    long long count;     // D
    long long sourceStart;
    int sourceStep;
    long long sourceCount; // S
    long long bias;        // c

    long long Source(long long i) const
    {
        return sourceStart + sourceStep * ((i * sourceCount + bias) / count);
    }
};

Axis MakeAxis(int destOrigin, int destExtent, int sourceOrigin, int sourceExtent, bool vertical)
{
    Axis a;
    a.destStart = destOrigin;
    a.destStep = destExtent < 0 ? -1 : 1;
    a.count = destExtent < 0 ? -(long long)destExtent : destExtent;
    a.sourceStart = sourceOrigin;
    a.sourceStep = sourceExtent < 0 ? -1 : 1;
    a.sourceCount = sourceExtent < 0 ? -(long long)sourceExtent : sourceExtent;
    if (a.sourceCount <= a.count)
        a.bias = (a.sourceCount - 1) / 2;
    else if (vertical)
        a.bias = a.count / 2;
    else if (a.count == 1)
        a.bias = a.sourceCount - 2;
    else
        a.bias = a.sourceCount - 1 - (a.count - 1) / 2;
    return a;
}

// The destination steps [first, last] that land inside the destination
// surface and take a pixel inside the source surface.
bool Visible(const Axis& a, long long destLimit, long long sourceLimit, long long* first, long long* last)
{
    long long lo = 0, hi = a.count - 1;
    // Inside the destination.
    if (a.destStep > 0) {
        lo = std::max(lo, -a.destStart);
        hi = std::min(hi, destLimit - 1 - a.destStart);
    } else {
        lo = std::max(lo, a.destStart - (destLimit - 1));
        hi = std::min(hi, a.destStart);
    }
    // Inside the source: the source index is monotonic in i, so trim the ends.
    while (lo <= hi && (a.Source(lo) < 0 || a.Source(lo) >= sourceLimit))
        ++lo;
    while (hi >= lo && (a.Source(hi) < 0 || a.Source(hi) >= sourceLimit))
        --hi;
    *first = lo;
    *last = hi;
    return lo <= hi;
}

} // namespace

int WINAPI SetStretchBltMode(HDC dc, int mode)
{
    gdi_Object* o = gdi_Find(dc, gdi_Kind::DC);
    if (!o || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    int previous = o->stretchMode;
    o->stretchMode = mode;
    return previous;
}

int WINAPI GetStretchBltMode(HDC dc)
{
    gdi_Object* o = gdi_Find(dc, gdi_Kind::DC);
    return o ? o->stretchMode : 0;
}

// Every stretch mode copies the pixel under each destination pixel's
// centre: for 32-bit surfaces that is what COLORONCOLOR does, and the
// system asks for nothing else.
BOOL WINAPI StretchBlt(HDC destination, int destX, int destY, int destWidth, int destHeight, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop)
{
    gdi_Object* dest = gdi_Find(destination, gdi_Kind::DC);
    if (!dest)
        return FALSE;
    if (rop != SRCCOPY && rop != BLACKNESS && rop != WHITENESS)
        return FALSE;
    // A bitmap in lent memory copied one to one into a window is shown
    // straight from that memory.
    if (rop == SRCCOPY && dest->windowDC && destWidth == sourceWidth && destHeight == sourceHeight && destWidth > 0 &&
        destHeight > 0) {
        const gdi_Object* src = gdi_Find(source, gdi_Kind::DC);
        if (src && gdi_PresentLent(*dest, *src, destX, destY, destWidth, destHeight, sourceX, sourceY))
            return TRUE;
    }
    gdi_Target to;
    bool toMono = false;
    if (!gdi_TargetOf(*dest, &to, &toMono))
        return TRUE;
    if (rop != SRCCOPY) {
        // Fills that need no source.
        const std::uint32_t pixel = rop == WHITENESS ? 0xFFFFFFu : 0u;
        long long l = destX, r = (long long)destX + destWidth, t = destY, b = (long long)destY + destHeight;
        if (l > r)
            std::swap(l, r), ++l, ++r;
        if (t > b)
            std::swap(t, b), ++t, ++b;
        gdi_FillBox(to, l, t, r, b, pixel);
        gdi_Drawn(*dest, int(std::max<long long>(l, 0)), int(std::max<long long>(t, 0)),
                  int(std::min<long long>(r, to.width)), int(std::min<long long>(b, to.height)));
        return TRUE;
    }
    gdi_Object* src = gdi_Find(source, gdi_Kind::DC);
    if (!src)
        return FALSE;
    if (destWidth == 0 || destHeight == 0 || sourceWidth == 0 || sourceHeight == 0)
        return TRUE;
    gdi_Target from;
    bool fromMono = false;
    if (!gdi_TargetOf(*src, &from, &fromMono, nullptr, true))
        return TRUE;
    const Axis ax = MakeAxis(destX, destWidth, sourceX, sourceWidth, false);
    const Axis ay = MakeAxis(destY, destHeight, sourceY, sourceHeight, true);
    long long x0, x1, y0, y1;
    if (!Visible(ax, to.width, from.width, &x0, &x1) || !Visible(ay, to.height, from.height, &y0, &y1))
        return TRUE;
    const long long runs = x1 - x0 + 1;
    const bool identity = ax.destStep == 1 && ax.sourceStep == 1 && ax.count == ax.sourceCount;
    // A copy within one surface reads each row before writing it.
    const bool overlap = from.bits == to.bits;
    std::uint32_t* temp = nullptr;
    if (overlap) {
        if (!gdi_MayAllocate(std::size_t(runs) * 4))
            return FALSE;
        temp = new (std::nothrow) std::uint32_t[std::size_t(runs)];
        if (!temp)
            return FALSE;
    }
    // The source column walks by a whole and a remainder per step, so no
    // division happens per pixel.
    const long long wholeStep = ax.sourceCount / ax.count, partStep = ax.sourceCount % ax.count;
    const long long firstNumerator = x0 * ax.sourceCount + ax.bias;
    const long long firstColumn = firstNumerator / ax.count, firstPart = firstNumerator % ax.count;
    for (long long j = y0; j <= y1; ++j) {
        const long long dy = ay.destStart + ay.destStep * j;
        const std::uint32_t* sourceRow = from.bits + ay.Source(j) * from.pitch;
        std::uint32_t* destRow = to.bits + dy * to.pitch;
        if (identity && !overlap && !(toMono && !fromMono)) {
            std::memcpy(destRow + (ax.destStart + x0), sourceRow + ax.Source(x0), std::size_t(runs) * 4);
            continue;
        }
        std::uint32_t* out = overlap ? temp : destRow + (ax.destStart + ax.destStep * x0);
        const long outStep = overlap ? 1 : ax.destStep;
        const std::uint32_t* in = sourceRow + ax.sourceStart;
        long long column = firstColumn, part = firstPart;
        for (long long n = runs; n > 0; --n, out += outStep) {
            std::uint32_t pixel = in[ax.sourceStep * column];
            if (toMono && !fromMono)
                pixel = gdi_PixelOf(gdi_ColorOf(pixel), true);
            *out = pixel;
            column += wholeStep;
            part += partStep;
            if (part >= ax.count) {
                part -= ax.count;
                ++column;
            }
        }
        if (overlap)
            for (long long i = x0; i <= x1; ++i)
                destRow[ax.destStart + ax.destStep * i] = temp[i - x0];
    }
    delete[] temp;
    const long long dxa = ax.destStart + ax.destStep * x0, dxb = ax.destStart + ax.destStep * x1;
    const long long dya = ay.destStart + ay.destStep * y0, dyb = ay.destStart + ay.destStep * y1;
    gdi_Drawn(*dest, int(std::min(dxa, dxb)), int(std::min(dya, dyb)), int(std::max(dxa, dxb)) + 1,
              int(std::max(dya, dyb)) + 1);
    return TRUE;
}

BOOL WINAPI BitBlt(HDC destination, int destX, int destY, int width, int height, HDC source, int sourceX, int sourceY,
                   DWORD rop)
{
    return StretchBlt(destination, destX, destY, width, height, source, sourceX, sourceY, width, height, rop);
}

// Figures into compatible bitmaps wait in batches until their pixels are
// looked at; a DIB section's figures are drawn at once.
BOOL WINAPI GdiFlush()
{
    gdi_SettleAll();
    return TRUE;
}

// 32-bit BI_RGB only. With no bits the header is filled in with the bitmap's
// own format. Scan lines count from the bottom for a bottom-up DIB
// (positive height) and from the top for a top-down one.
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    gdi_Object* context = gdi_Find(dc, gdi_Kind::DC);
    gdi_Object* bm = gdi_Find(bitmap, gdi_Kind::Bitmap);
    if (!context || !bm || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        h.biWidth = bm->width;
        h.biHeight = bm->height;
        h.biPlanes = 1;
        h.biBitCount = WORD(bm->bitsPixel);
        h.biCompression = bm->bitsPixel == 32 && !bm->dibSection ? BI_BITFIELDS : BI_RGB;
        const long long stride = ((long long)bm->width * bm->bitsPixel + 31) / 32 * 4;
        h.biSizeImage = DWORD(stride * bm->height);
        h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
        h.biClrUsed = h.biClrImportant = 0;
        return bm->height;
    }
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0)
        return 0;
    gdi_Settle(*bm);
    const bool topDown = h.biHeight < 0;
    const long long dibHeight = topDown ? -(long long)h.biHeight : h.biHeight;
    const long long rows = std::min<long long>(dibHeight, bm->height);
    if ((long long)start >= rows)
        return 0;
    const long long count = std::min<long long>(lines, rows - start);
    const long long copyWidth = std::min<long long>(h.biWidth, bm->width);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (long long k = 0; k < count; ++k) {
        const long long line = start + k;
        const long long row = topDown ? line : bm->height - 1 - line;
        std::uint32_t* dest = out + k * (long long)h.biWidth;
        std::memcpy(dest, bm->bits + row * bm->pitch, std::size_t(copyWidth) * 4);
        if (copyWidth < h.biWidth)
            std::memset(dest + copyWidth, 0, std::size_t(h.biWidth - copyWidth) * 4);
    }
    return int(count);
}
