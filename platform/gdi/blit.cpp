// Copies between contexts (StretchBlt, BitBlt), the stretch mode, and
// reading a bitmap's pixels back (GetDIBits).
#include "objects.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One axis of a stretch, counted from each origin in the direction of its
// extent: destination step i (0 at the origin) takes the source pixel at
// offset floor((i * S + c) / D) from the source origin, S and D the source
// and destination lengths. The offset c is what Windows' stretching gives
// (as Wine reproduces it): growing, (S - 1) / 2; shrinking down, D / 2, so
// the first row survives; shrinking across, S - 1 - (D - 1) / 2, so the last
// column survives, and into a single column S - 2, or S - 1 when the blit
// is mirrored. Divisions truncate.
struct Axis {
    long long destStart; // first destination pixel (the origin)
    int destStep;        // +1 or -1
    long long count;     // D
    long long sourceStart;
    int sourceStep;
    long long sourceCount; // S
    long long bias;        // c

    long long Offset(long long i) const { return (i * sourceCount + bias) / count; }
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
    const bool mirrored = destExtent < 0 || sourceExtent < 0;
    if (a.sourceCount <= a.count)
        a.bias = (a.sourceCount - 1) / 2;
    else if (vertical)
        a.bias = a.count / 2;
    else if (a.count == 1)
        a.bias = a.sourceCount - (mirrored ? 1 : 2);
    else
        a.bias = a.sourceCount - 1 - (a.count - 1) / 2;
    return a;
}

long long CeilDiv(long long n, long long d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// What of one axis is drawn: destination steps [first, last], each taking
// its source offset clamped into the visible offsets [low, high].
struct Span {
    long long first, last;
    long long low, high;
};

enum class Reach {
    Nothing, // no source pixel inside its bitmap, or no destination pixel inside its surface
    Some,
    Missed,  // a cut source whose part lands wholly outside the destination surface
    Empty,   // the same, but the pixels touching that part's span reach into the surface: FALSE when stretched
    Refused, // a single destination pixel over nothing but the source's last pixel: FALSE
};

// A source cut by its bitmap is drawn where it lies: growing, onto the
// destination pixels between its visible edges mapped across and rounded
// (halves up); shrinking, onto the destination pixels whose share of the
// source, [round(i * S / D), round((i + 1) * S / D)), meets the visible
// part. A destination pixel whose own source pixel is cut off takes the
// nearest visible one. All of it counts from the origins, so a mirrored
// blit whose source is cut leaves alone the destination pixels that map
// outside the bitmap; Wine instead pins the visible part at the other end
// of the destination, the same wherever the source origin is, which no
// geometry gives, so ours keeps the geometry.
Reach Visible(const Axis& a, long long destLimit, long long sourceLimit, Span* s)
{
    const long long S = a.sourceCount, D = a.count;
    long long low, end; // visible source offsets [low, end)
    if (a.sourceStep > 0) {
        low = std::max(0LL, -a.sourceStart);
        end = std::min(S, sourceLimit - a.sourceStart);
    } else {
        low = std::max(0LL, a.sourceStart - (sourceLimit - 1));
        end = std::min(S, a.sourceStart + 1);
    }
    if (low >= end)
        return Reach::Nothing;
    // Inside the destination.
    long long inFirst, inStop;
    if (a.destStep > 0) {
        inFirst = -a.destStart;
        inStop = destLimit - a.destStart;
    } else {
        inFirst = a.destStart - (destLimit - 1);
        inStop = a.destStart + 1;
    }
    inFirst = std::max(inFirst, 0LL);
    inStop = std::min(inStop, D);
    if (inFirst >= inStop)
        return Reach::Nothing;
    // Last in the bitmap's own order, whichever way the source runs; a
    // mirrored destination takes it.
    const bool onlyLast = a.sourceStep > 0 ? low == S - 1 : end == 1;
    if (D == 1 && S >= 3 && onlyLast && a.destStep > 0)
        return Reach::Refused;
    long long first = 0, stop = D; // destination steps [first, stop)
    const bool cut = low > 0 || end < S;
    if (cut) {
        if (S <= D) {
            // 2 * end * D reaches 2^63 for extents of INT_MIN: unsigned.
            using U = unsigned long long;
            first = (long long)((2 * U(low) * U(D) + U(S)) / (2 * U(S)));
            stop = (long long)((2 * U(end) * U(D) + U(S)) / (2 * U(S)));
        } else {
            first = CeilDiv(D * (2 * low + 1), 2 * S) - 1;
            stop = CeilDiv(D * (2 * end - 1), 2 * S);
        }
    }
    first = std::max(first, inFirst);
    stop = std::min(stop, inStop);
    if (first >= stop) {
        // The steps touching the visible part's span, low * D / S to
        // end * D / S: those whose closed extent meets it, or with either
        // extent negative those it overlaps.
        const bool mirrored = a.destStep < 0 || a.sourceStep < 0;
        const long long touchFirst = std::max(mirrored ? low * D / S : CeilDiv(low * D, S) - 1, inFirst);
        const long long touchStop = std::min(mirrored ? CeilDiv(end * D, S) : end * D / S + 1, inStop);
        return cut && touchFirst < touchStop ? Reach::Empty : Reach::Missed;
    }
    s->first = first;
    s->last = stop - 1;
    s->low = low;
    s->high = end - 1;
    return Reach::Some;
}

// Halving two pixels into one unmirrored destination pixel with the first
// of them (in the bitmap's own order) cut off draws nothing and fails,
// unless the other axis is copied one to one or halved unmirrored too.
bool HalvesCutPair(const Axis& a, const Span& s, const Axis& other)
{
    const bool firstCut = a.sourceStep > 0 ? s.low == 1 : s.high == 0;
    const bool halves = a.sourceCount == 2 && a.count == 1 && a.destStep > 0 && firstCut;
    const bool plain = other.sourceCount == other.count ||
                       (other.sourceCount == 2 && other.count == 1 && other.sourceStep == other.destStep);
    return halves && !plain;
}

long long Clamp(long long v, const Span& s) { return v < s.low ? s.low : v > s.high ? s.high : v; }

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
    if (!gdi_TargetOf(*src, &from, &fromMono))
        return TRUE;
    const Axis ax = MakeAxis(destX, destWidth, sourceX, sourceWidth, false);
    const Axis ay = MakeAxis(destY, destHeight, sourceY, sourceHeight, true);
    Span sx{0, -1, 0, -1}, sy{0, -1, 0, -1};
    const Reach rx = Visible(ax, to.width, from.width, &sx), ry = Visible(ay, to.height, from.height, &sy);
    if (rx == Reach::Nothing || ry == Reach::Nothing)
        return TRUE;
    if (rx == Reach::Refused || ry == Reach::Refused)
        return FALSE;
    // A blit that stretches fails where a plain copy just draws nothing:
    // when the rectangle of pixels touching the visible source meets the
    // surface and none of them is drawn.
    const bool stretched = ax.count != ax.sourceCount || ay.count != ay.sourceCount;
    if (rx != Reach::Some || ry != Reach::Some)
        return stretched && rx != Reach::Missed && ry != Reach::Missed ? FALSE : TRUE;
    if (HalvesCutPair(ax, sx, ay) || HalvesCutPair(ay, sy, ax))
        return FALSE;
    const long long x0 = sx.first, x1 = sx.last, y0 = sy.first, y1 = sy.last;
    const long long runs = x1 - x0 + 1;
    const bool identityX = ax.destStep == 1 && ax.sourceStep == 1 && ax.count == ax.sourceCount;
    const bool identityY = ay.destStep == 1 && ay.sourceStep == 1 && ay.count == ay.sourceCount;
    const bool convert = toMono && !fromMono;
    const bool same = from.bits == to.bits;
    // Within one surface the copy behaves as if the source went through a
    // temporary first: a plain move walks its rows away from the overlap,
    // anything else reads a copy of the source pixels it needs.
    const std::uint32_t* sourceBits = from.bits;
    long long sourcePitch = from.pitch, rowBase = 0, columnBase = 0;
    std::uint32_t* temp = nullptr;
    const bool moveRows = same && identityX && identityY && !convert;
    if (same && !moveRows) {
        const long long c0 = ax.sourceStart + ax.sourceStep * Clamp(ax.Offset(x0), sx);
        const long long c1 = ax.sourceStart + ax.sourceStep * Clamp(ax.Offset(x1), sx);
        const long long r0 = ay.sourceStart + ay.sourceStep * Clamp(ay.Offset(y0), sy);
        const long long r1 = ay.sourceStart + ay.sourceStep * Clamp(ay.Offset(y1), sy);
        columnBase = std::min(c0, c1);
        rowBase = std::min(r0, r1);
        const long long w = std::max(c0, c1) - columnBase + 1, h = std::max(r0, r1) - rowBase + 1;
        const std::size_t pixels = std::size_t(w) * std::size_t(h);
        if (!gdi_MayAllocate(pixels * 4))
            return FALSE;
        temp = new (std::nothrow) std::uint32_t[pixels];
        if (!temp)
            return FALSE;
        for (long long r = 0; r < h; ++r)
            std::memcpy(temp + r * w, from.bits + (rowBase + r) * from.pitch + columnBase, std::size_t(w) * 4);
        sourceBits = temp;
        sourcePitch = w;
    }
    // The source column walks by a whole and a remainder per step, so no
    // division happens per pixel.
    const long long wholeStep = ax.sourceCount / ax.count, partStep = ax.sourceCount % ax.count;
    const long long firstNumerator = x0 * ax.sourceCount + ax.bias;
    const long long firstColumn = firstNumerator / ax.count, firstPart = firstNumerator % ax.count;
    const bool upward = moveRows && ay.destStart + y0 > ay.sourceStart + y0;
    for (long long n = 0; n <= y1 - y0; ++n) {
        const long long j = upward ? y1 - n : y0 + n;
        const long long dy = ay.destStart + ay.destStep * j;
        const long long sourceRow = ay.sourceStart + ay.sourceStep * Clamp(ay.Offset(j), sy);
        const std::uint32_t* in = sourceBits + (sourceRow - rowBase) * sourcePitch;
        std::uint32_t* destRow = to.bits + dy * to.pitch;
        if (identityX && !convert) {
            if (moveRows)
                std::memmove(destRow + (ax.destStart + x0), in + (ax.sourceStart + x0), std::size_t(runs) * 4);
            else
                std::memcpy(destRow + (ax.destStart + x0), in + (ax.sourceStart + x0 - columnBase),
                            std::size_t(runs) * 4);
            continue;
        }
        const long long inStart = ax.sourceStart - columnBase;
        long long out = ax.destStart + ax.destStep * x0;
        long long column = firstColumn, part = firstPart;
        for (long long k = runs; k > 0; --k, out += ax.destStep) {
            std::uint32_t pixel = in[inStart + ax.sourceStep * Clamp(column, sx)];
            if (convert)
                pixel = gdi_PixelOf(gdi_ColorOf(pixel), true);
            destRow[out] = pixel;
            column += wholeStep;
            part += partStep;
            if (part >= ax.count) {
                part -= ax.count;
                ++column;
            }
        }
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
        std::memcpy(dest, bm->pixels.get() + row * bm->pitch, std::size_t(copyWidth) * 4);
        if (copyWidth < h.biWidth)
            std::memset(dest + copyWidth, 0, std::size_t(h.biWidth - copyWidth) * 4);
    }
    return int(count);
}
