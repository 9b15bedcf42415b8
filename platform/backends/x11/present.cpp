// The X11 backend's pixels: each window's image (shared memory when the
// server can see ours), converted for visuals that are not 0x00RRGGBB, and
// put; and shared memory lent to bitmaps, which windows are put from.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

XImage* MakeShmImage(XShmSegmentInfo& shm, int width, int height)
{
    XImage* image = XShmCreateImage(x11_g.display, x11_g.visual, static_cast<unsigned>(x11_g.depth), ZPixmap,
                                    nullptr, &shm, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (!image) {
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* addr = shmat(shm.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    shm.shmaddr = static_cast<char*>(addr);
    shm.readOnly = False;
    image->data = shm.shmaddr;
    x11_BeginTrap();
    XShmAttach(x11_g.display, &shm);
    const bool failed = x11_EndTrap();
    // Marked for removal now: the segment goes when both sides detach,
    // also when the process dies without cleaning up.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (failed) {
        // A server on another host cannot see our memory.
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(shm.shmaddr);
        shm = {};
        x11_g.shmAvailable = false;
        return nullptr;
    }
    return image;
}

void FreeShmImage(XImage* image, XShmSegmentInfo& shm, bool attached)
{
    if (attached) {
        XShmDetach(x11_g.display, &shm);
    }
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    shm = {};
}

// The memory may be written again once the server has processed the last
// put from it. Its completion event (or any reply) moves the last known
// processed request; what has arrived is read without waiting, and only
// when that is not enough is a round trip needed.
void AwaitPut(unsigned long serial, bool& pending)
{
    if (!pending) {
        return;
    }
    if (LastKnownRequestProcessed(x11_g.display) < serial) {
        XEventsQueued(x11_g.display, QueuedAfterReading);
    }
    if (LastKnownRequestProcessed(x11_g.display) < serial) {
        XSync(x11_g.display, False);
    }
    pending = false;
}

// Whether the changed parts inside whole cost the server at least as much
// as putting all of it: a few hundred small ones on nearly every row do.
bool PutWholeInstead(const RECT* changed, int count, const RECT& whole)
{
    const long long width = whole.right - whole.left, height = whole.bottom - whole.top;
    const long long wholeCost = gdi_PutCost(width, height);
    long long cost = 0;
    for (int i = 0; i < count && cost < wholeCost; ++i) {
        const long long w = std::min(changed[i].right, whole.right) - std::max(changed[i].left, whole.left);
        const long long h = std::min(changed[i].bottom, whole.bottom) - std::max(changed[i].top, whole.top);
        if (w > 0 && h > 0) {
            cost += gdi_PutCost(w, h);
        }
    }
    return cost >= wholeCost;
}

// Shared memory lent to a bitmap: the same kind of image as a window's,
// so a window can be put from it and the two can trade places.
struct Lent {
    Display* display = nullptr; // the connection it was made on
    XImage* image = nullptr;
    // On a visual that is not GDI's own layout: plain memory, converted into
    // the window's image where it changed when presented.
    x11_PlainPixels plain;
    XShmSegmentInfo shm{};
    int width = 0, height = 0;
    unsigned long putSerial = 0;
    bool putPending = false;
    std::uint32_t presentations = 0; // wraps; only compared for equality
};

// XShmPutImage finds an image's segment through the image's obdata, which
// XShmCreateImage pointed at the segment record it was given.
void Adopt(XImage* image, XShmSegmentInfo& shm)
{
    image->obdata = reinterpret_cast<char*>(&shm);
}

// Where a channel's mask starts: the lowest bit set (0 for no mask).
int MaskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && !((mask >> shift) & 1u)) {
        ++shift;
    }
    return shift;
}

// One channel of a 0x00RRGGBB pixel scaled into a visual's mask.
unsigned long ScaleChannel(std::uint32_t value8, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    const int shift = MaskShift(mask);
    const unsigned long levels = mask >> shift;
    return ((value8 * levels + 127u) / 255u) << shift;
}

constexpr int kCubeLevels = 6;

// A DirectColor pixel's channels are indices into the colormap too, whose
// cells start out black: its colours are allocated like the others'.
bool UsesColormap()
{
    const int kind = x11_g.visual->c_class;
    return kind == PseudoColor || kind == StaticColor || kind == GrayScale || kind == StaticGray ||
           kind == DirectColor;
}

// The pixel of colormap cell c: on DirectColor the same cell in each channel.
unsigned long CellPixel(int c)
{
    if (x11_g.visual->c_class != DirectColor) {
        return static_cast<unsigned long>(c);
    }
    const auto spread = [c](unsigned long mask) {
        return (static_cast<unsigned long>(c) << MaskShift(mask)) & mask;
    };
    return spread(x11_g.visual->red_mask) | spread(x11_g.visual->green_mask) | spread(x11_g.visual->blue_mask);
}

// The cube's colours, shared read-only cells of the default colormap; a
// colour the colormap has no room for takes the nearest cell it holds.
void BuildColourCube()
{
    Display* d = x11_g.display;
    const Colormap colormap = DefaultColormap(d, x11_g.screen);
    const int cells = std::clamp(x11_g.visual->map_entries, 1, 4096);
    std::vector<XColor> existing;
    try {
        x11_g.colourCube.assign(kCubeLevels * kCubeLevels * kCubeLevels, BlackPixel(d, x11_g.screen));
    } catch (const std::bad_alloc&) {
        x11_g.colourCube.clear();
        return;
    }
    for (int i = 0; i < kCubeLevels * kCubeLevels * kCubeLevels; ++i) {
        XColor colour{};
        colour.red = static_cast<unsigned short>((i / 36) * 65535 / (kCubeLevels - 1));
        colour.green = static_cast<unsigned short>((i / 6 % 6) * 65535 / (kCubeLevels - 1));
        colour.blue = static_cast<unsigned short>((i % 6) * 65535 / (kCubeLevels - 1));
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(d, colormap, &colour)) {
            x11_g.colourCube[static_cast<std::size_t>(i)] = colour.pixel;
            continue;
        }
        if (existing.empty()) {
            try {
                existing.resize(static_cast<std::size_t>(cells));
            } catch (const std::bad_alloc&) {
                continue;
            }
            for (int c = 0; c < cells; ++c) {
                existing[static_cast<std::size_t>(c)].pixel = CellPixel(c);
            }
            XQueryColors(d, colormap, existing.data(), cells);
        }
        long best = -1;
        for (const XColor& cell : existing) {
            const long dr = (long(cell.red) - colour.red) >> 8;
            const long dg = (long(cell.green) - colour.green) >> 8;
            const long db = (long(cell.blue) - colour.blue) >> 8;
            const long distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < best) {
                best = distance;
                x11_g.colourCube[static_cast<std::size_t>(i)] = cell.pixel;
            }
        }
    }
}

unsigned long CubePixel(std::uint32_t p)
{
    const std::uint32_t r = (((p >> 16) & 0xFFu) * (kCubeLevels - 1) + 127u) / 255u;
    const std::uint32_t g = (((p >> 8) & 0xFFu) * (kCubeLevels - 1) + 127u) / 255u;
    const std::uint32_t b = ((p & 0xFFu) * (kCubeLevels - 1) + 127u) / 255u;
    return x11_g.colourCube[(r * kCubeLevels + g) * kCubeLevels + b];
}

bool FastFormat(const XImage& image)
{
    if (x11_g.pixelFormatKind == 0) {
        x11_g.pixelFormatKind =
            x11_g.visual->c_class == TrueColor &&
                    x11_MakePixelFormat(*x11_g.visual, image.bits_per_pixel, image.byte_order, &x11_g.pixelFormat)
                ? 1
                : 2;
    }
    return x11_g.pixelFormatKind == 1;
}

// The parts converted are mostly short pieces of many rows, each row in
// other cache lines and pages of both memories: its loads are asked for
// this many rows ahead, so that they are under way together.
constexpr int kRowsAhead = 6;

// Converts GDI's pixels into the image's (x0, y0) - (x1, y1); the pixel
// for the image's (x0, y0) is the source's (sourceX, sourceY), rows
// sourcePitch pixels apart.
void ConvertArea(const std::uint32_t* source, std::size_t sourcePitch, int sourceX, int sourceY, XImage* image, int x0,
                 int y0, int x1, int y1)
{
    const auto row = [&](int y) {
        return source + static_cast<std::size_t>(sourceY + (y - y0)) * sourcePitch +
               static_cast<std::size_t>(sourceX) - static_cast<std::size_t>(x0);
    };
    if (UsesColormap()) {
        // Pixels on such a visual are colormap cells, not colour channels.
        if (x11_g.colourCube.empty()) {
            BuildColourCube();
        }
        if (x11_g.colourCube.empty()) {
            return;
        }
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* from = row(y);
            for (int x = x0; x < x1; ++x) {
                XPutPixel(image, x, y, CubePixel(from[x]));
            }
        }
        return;
    }
    if (FastFormat(*image)) {
        const std::size_t bytes = static_cast<std::size_t>(x11_g.pixelFormat.bytesPerPixel);
        const std::size_t pitch = static_cast<std::size_t>(image->bytes_per_line);
        for (int y = y0; y < y1; ++y) {
            char* to = image->data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x0) * bytes;
            if (y + kRowsAhead < y1) {
                __builtin_prefetch(row(y + kRowsAhead) + x0);
                __builtin_prefetch(to + kRowsAhead * pitch, 1);
            }
            x11_ConvertRow(x11_g.pixelFormat, row(y) + x0, x1 - x0, to);
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* from = row(y);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = from[x];
            unsigned long pixel = ScaleChannel((p >> 16) & 0xFFu, x11_g.visual->red_mask) |
                                  ScaleChannel((p >> 8) & 0xFFu, x11_g.visual->green_mask) |
                                  ScaleChannel(p & 0xFFu, x11_g.visual->blue_mask);
            XPutPixel(image, x, y, pixel);
        }
    }
}

// The window's own pixels (GDI's side) into its image.
void ConvertArea(x11_Window& w, int x0, int y0, int x1, int y1)
{
    ConvertArea(w.converted.data(), static_cast<std::size_t>(std::max(w.width, 1)), x0, y0, w.image, x0, y0, x1, y1);
}
} // namespace

bool x11_MakePixelFormat(const Visual& visual, int bitsPerPixel, int byteOrder, x11_PixelFormat* out)
{
    const unsigned long all = visual.red_mask | visual.green_mask | visual.blue_mask;
    if ((bitsPerPixel != 16 && bitsPerPixel != 32) || (bitsPerPixel == 16 && all > 0xFFFFu) || all > 0xFFFFFFFFu) {
        return false;
    }
    for (std::uint32_t v = 0; v < 256; ++v) {
        out->red[v] = static_cast<std::uint32_t>(ScaleChannel(v, visual.red_mask));
        out->green[v] = static_cast<std::uint32_t>(ScaleChannel(v, visual.green_mask));
        out->blue[v] = static_cast<std::uint32_t>(ScaleChannel(v, visual.blue_mask));
    }
    const std::uint32_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    out->bytesPerPixel = bitsPerPixel / 8;
    out->swapBytes = byteOrder != (first ? LSBFirst : MSBFirst);
    out->arithmetic = bitsPerPixel == 16;
    const unsigned long masks[3] = {visual.red_mask, visual.green_mask, visual.blue_mask};
    for (int c = 0; c < 3; ++c) {
        const int shift = MaskShift(masks[c]);
        const unsigned long levels = masks[c] >> shift;
        // (v * levels + 127) must stay within 16 bits.
        out->arithmetic = out->arithmetic && masks[c] != 0 && levels <= 256;
        out->levels[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(levels);
        out->shifts[static_cast<std::size_t>(c)] = shift;
    }
    return true;
}

namespace {

// A channel's value v (0-255, in 16-bit lanes) scaled as ScaleChannel
// scales it, (v * levels + 127) / 255, the division as x * 0x8081 >> 23,
// which is exact for every 16-bit x.
#if defined(__SSE2__)
__m128i ScaledLanes(__m128i value, __m128i levels, __m128i shift)
{
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(value, levels), _mm_set1_epi16(127));
    const __m128i level = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    return _mm_sll_epi16(level, shift);
}

// Converts the first pixels of a row, eight at a time, and says how many.
// The table lookups of a pixel wait on one another's loads; this keeps
// eight pixels' loads of the row in flight at once.
int ConvertRow16Arithmetic(const x11_PixelFormat& f, const std::uint32_t* from, int count, char* to)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i levels[3] = {_mm_set1_epi16(static_cast<short>(f.levels[0])),
                               _mm_set1_epi16(static_cast<short>(f.levels[1])),
                               _mm_set1_epi16(static_cast<short>(f.levels[2]))};
    const __m128i shifts[3] = {_mm_cvtsi32_si128(f.shifts[0]), _mm_cvtsi32_si128(f.shifts[1]),
                               _mm_cvtsi32_si128(f.shifts[2])};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
        const __m128i red = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), byte),
                                            _mm_and_si128(_mm_srli_epi32(b, 16), byte));
        const __m128i green = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), byte),
                                              _mm_and_si128(_mm_srli_epi32(b, 8), byte));
        const __m128i blue = _mm_packs_epi32(_mm_and_si128(a, byte), _mm_and_si128(b, byte));
        __m128i pixel = _mm_or_si128(_mm_or_si128(ScaledLanes(red, levels[0], shifts[0]),
                                                  ScaledLanes(green, levels[1], shifts[1])),
                                     ScaledLanes(blue, levels[2], shifts[2]));
        if (f.swapBytes) {
            pixel = _mm_or_si128(_mm_slli_epi16(pixel, 8), _mm_srli_epi16(pixel, 8));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), pixel);
    }
    return i;
}
#else
int ConvertRow16Arithmetic(const x11_PixelFormat&, const std::uint32_t*, int, char*)
{
    return 0;
}
#endif

} // namespace

void x11_ConvertRow(const x11_PixelFormat& f, const std::uint32_t* from, int count, char* to)
{
    if (f.bytesPerPixel == 2) {
        for (int i = f.arithmetic ? ConvertRow16Arithmetic(f, from, count, to) : 0; i < count; ++i) {
            const std::uint32_t p = from[i];
            auto pixel = static_cast<std::uint16_t>(f.red[(p >> 16) & 0xFFu] | f.green[(p >> 8) & 0xFFu] |
                                                    f.blue[p & 0xFFu]);
            if (f.swapBytes) {
                pixel = static_cast<std::uint16_t>(pixel >> 8 | pixel << 8);
            }
            std::memcpy(to + 2 * i, &pixel, 2);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = from[i];
        std::uint32_t pixel = f.red[(p >> 16) & 0xFFu] | f.green[(p >> 8) & 0xFFu] | f.blue[p & 0xFFu];
        if (f.swapBytes) {
            pixel = __builtin_bswap32(pixel);
        }
        std::memcpy(to + 4 * static_cast<std::size_t>(i), &pixel, 4);
    }
}

// GDI's pixels are 0x00RRGGBB words in our byte order; the image's memory
// can be them only when the visual lays pixels out the same way.
bool x11_VisualMatchesPixels()
{
    if (x11_g.visual->c_class != TrueColor || x11_g.visual->red_mask != 0xFF0000 ||
        x11_g.visual->green_mask != 0x00FF00 || x11_g.visual->blue_mask != 0x0000FF) {
        return false;
    }
    XImage* probe = XCreateImage(x11_g.display, x11_g.visual, static_cast<unsigned>(x11_g.depth), ZPixmap, 0,
                                 nullptr, 1, 1, 32, 0);
    if (!probe) {
        return false;
    }
    const std::uint32_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    const int hostOrder = first ? LSBFirst : MSBFirst;
    const bool match = probe->bits_per_pixel == 32 && probe->byte_order == hostOrder;
    XDestroyImage(probe);
    return match;
}

void x11_PlainPixels::assign(std::size_t count)
{
    clear();
    if (count == 0) {
        return;
    }
    std::uint32_t* memory = gdi_AllocatePixels(count);
    if (!memory) {
        throw std::bad_alloc();
    }
    std::memset(memory, 0, count * 4);
    bits_ = memory;
    count_ = count;
}

void x11_PlainPixels::clear()
{
    gdi_FreePixels(bits_);
    bits_ = nullptr;
    count_ = 0;
}

void x11_FreeImage(x11_Window& w)
{
    w.shownFrom = nullptr;
    if (!w.image) {
        return;
    }
    if (w.usesShm) {
        FreeShmImage(w.image, w.shm, true);
        w.usesShm = false;
    } else {
        XDestroyImage(w.image); // frees the calloc'd data too
    }
    w.image = nullptr;
    w.converted.clear();
}

bool x11_MakeImage(x11_Window& w)
{
    const int width = std::max(w.width, 1);
    const int height = std::max(w.height, 1);
    XImage* image = nullptr;
    if (x11_g.shmAvailable) {
        image = MakeShmImage(w.shm, width, height);
        w.usesShm = image != nullptr;
    }
    if (!image) {
        image = XCreateImage(x11_g.display, x11_g.visual, static_cast<unsigned>(x11_g.depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (!image) {
            return false;
        }
        image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line),
                                                     static_cast<std::size_t>(height)));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
    }
    w.image = image;
    if (!x11_g.directPixels) {
        try {
            w.converted.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        } catch (const std::bad_alloc&) {
            // No memory for GDI's side: no image at all, as for any failed allocation.
            x11_FreeImage(w);
            return false;
        }
    }
    return true;
}

void x11_WaitForPut(x11_Window& w)
{
    AwaitPut(w.putSerial, w.putPending);
}

void x11_PresentArea(x11_Window& w, int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w.width);
    y1 = std::min(y1, w.height);
    if (!w.alive || !w.image || x0 >= x1 || y0 >= y1) {
        return;
    }
    if (!x11_g.directPixels) {
        ConvertArea(w, x0, y0, x1, y1);
    }
    const unsigned width = static_cast<unsigned>(x1 - x0);
    const unsigned height = static_cast<unsigned>(y1 - y0);
    if (w.usesShm) {
        x11_WaitForPut(w);
        w.putSerial = NextRequest(x11_g.display);
        XShmPutImage(x11_g.display, w.xid, x11_g.gc, w.image, x0, y0, x0, y0, width, height, True);
        w.putPending = true;
    } else {
        XPutImage(x11_g.display, w.xid, x11_g.gc, w.image, x0, y0, x0, y0, width, height);
    }
    XFlush(x11_g.display);
}

// The pixels GDI draws into for a window.
bool x11_FillPixels(x11_Window& w, gdi_Pixels* out)
{
    if (!w.image) {
        return false;
    }
    x11_WaitForPut(w);
    if (x11_g.directPixels) {
        out->bits = reinterpret_cast<std::uint32_t*>(w.image->data);
        out->pitch = w.image->bytes_per_line;
    } else {
        out->bits = w.converted.data();
        out->pitch = std::max(w.width, 1) * 4;
    }
    out->width = w.width;
    out->height = w.height;
    return true;
}

// --- memory lent to bitmaps ------------------------------------------------------

// Shared memory the server reads, where the image's memory can be GDI's
// pixels as they are; on other visuals plain memory, of which only what
// changed is converted when it is presented.
bool X11LendPixels(HWND, int width, int height, gdi_Pixels* out, void** token)
{
    if (!x11_g.display || (x11_g.directPixels && !x11_g.shmAvailable) || width <= 0 || height <= 0 || !out ||
        !token) {
        return false;
    }
    Lent* lent = new (std::nothrow) Lent;
    if (!lent) {
        return false;
    }
    if (!x11_g.directPixels) {
        try {
            lent->plain.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        } catch (const std::bad_alloc&) {
            delete lent;
            return false;
        }
        lent->display = x11_g.display;
        lent->width = width;
        lent->height = height;
        *out = gdi_Pixels{lent->plain.data(), width, height, width * 4};
        *token = lent;
        return true;
    }
    lent->image = MakeShmImage(lent->shm, width, height);
    if (!lent->image) {
        delete lent;
        return false;
    }
    lent->display = x11_g.display;
    lent->width = width;
    lent->height = height;
    *out = gdi_Pixels{reinterpret_cast<std::uint32_t*>(lent->image->data), width, height,
                      lent->image->bytes_per_line};
    *token = lent;
    return true;
}

void X11GiveBackPixels(void* token)
{
    Lent* lent = static_cast<Lent*>(token);
    if (!lent) {
        return;
    }
    for (auto& w : x11_g.windows) {
        if (w->shownFrom == lent) {
            w->shownFrom = nullptr; // the next memory lent may have the same address
        }
    }
    // After the display closed, only our side of the segment is left.
    if (lent->image) {
        FreeShmImage(lent->image, lent->shm, lent->display == x11_g.display && x11_g.display);
    }
    delete lent;
}

void X11AwaitPixels(void* token)
{
    Lent* lent = static_cast<Lent*>(token);
    if (lent && lent->display == x11_g.display && x11_g.display) {
        AwaitPut(lent->putSerial, lent->putPending);
    }
}

// Puts straight from the lent segment: everything, or only what changed
// where the window still shows the segment's last presentation from the
// same place. The completion event of the last put is asked for, so the
// next frame can tell without a round trip that the memory is free again.
bool X11PresentPixels(void* token, HWND hwnd, int sourceX, int sourceY, const RECT* destination, const RECT* changed,
                      int changedCount)
{
    Lent* lent = static_cast<Lent*>(token);
    x11_Window* w = x11_Find(hwnd);
    if (!lent || !w || !destination || lent->display != x11_g.display || !x11_g.display || !w->alive) {
        return false;
    }
    // Inside the window and inside the segment.
    int x0 = std::max<int>(destination->left, 0), y0 = std::max<int>(destination->top, 0);
    int x1 = std::min<int>(destination->right, w->width), y1 = std::min<int>(destination->bottom, w->height);
    const int sx = sourceX + (x0 - destination->left), sy = sourceY + (y0 - destination->top);
    x1 = std::min(x1, x0 + (lent->width - sx));
    y1 = std::min(y1, y0 + (lent->height - sy));
    const bool sameAsLast = w->shownFrom == lent && w->shownPresentation == lent->presentations && w->shownX == sx &&
                            w->shownY == sy && w->shownArea.left == x0 && w->shownArea.top == y0 &&
                            w->shownArea.right == x1 && w->shownArea.bottom == y1;
    ++lent->presentations;
    w->shownFrom = nullptr;
    if (sx < 0 || sy < 0 || x0 >= x1 || y0 >= y1) {
        return true; // nothing of it lands in the window
    }
    const RECT whole{sx, sy, sx + (x1 - x0), sy + (y1 - y0)};
    if (!sameAsLast || !changed || (lent->image && PutWholeInstead(changed, changedCount, whole))) {
        changed = &whole;
        changedCount = 1;
    }
    // What changed, inside the frame, in the window's coordinates.
    std::vector<XRectangle>& clip = x11_g.clipRects;
    clip.clear();
    try {
        clip.reserve(static_cast<std::size_t>(std::max(changedCount, 1)));
    } catch (const std::bad_alloc&) {
        changed = &whole;
        changedCount = 1;
    }
    int bx0 = x1, by0 = y1, bx1 = x0, by1 = y0; // their bounds
    for (int i = 0; i < changedCount; ++i) {
        const int left = std::max<int>(changed[i].left, whole.left), right = std::min<int>(changed[i].right, whole.right);
        const int top = std::max<int>(changed[i].top, whole.top), bottom = std::min<int>(changed[i].bottom, whole.bottom);
        if (left >= right || top >= bottom) {
            continue;
        }
        const int dx = x0 + (left - sx), dy = y0 + (top - sy);
        clip.push_back(XRectangle{static_cast<short>(dx), static_cast<short>(dy),
                                  static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - top)});
        bx0 = std::min(bx0, dx);
        by0 = std::min(by0, dy);
        bx1 = std::max(bx1, dx + (right - left));
        by1 = std::max(by1, dy + (bottom - top));
    }
    if (!clip.empty() && (lent->image || w->image)) {
        // One put in flight from a segment at a time, so the server is never
        // handed frames faster than it shows them.
        if (lent->image) {
            AwaitPut(lent->putSerial, lent->putPending);
        } else {
            // Plain memory: converted into the window's image and put from there.
            x11_WaitForPut(*w);
            for (const XRectangle& r : clip) {
                ConvertArea(lent->plain.data(), static_cast<std::size_t>(lent->width), sx + (r.x - x0),
                            sy + (r.y - y0), w->image, r.x, r.y, r.x + r.width, r.y + r.height);
            }
        }
        XImage* const image = lent->image ? lent->image : w->image;
        // Where the image's pixel for the window's (0, 0) is.
        const int ix = lent->image ? sx - x0 : 0, iy = lent->image ? sy - y0 : 0;
        if (!lent->image && !w->usesShm) {
            // Every pixel put goes over the connection: the changed ones alone.
            for (const XRectangle& r : clip) {
                XPutImage(x11_g.display, w->xid, x11_g.gc, image, r.x, r.y, r.x, r.y, r.width, r.height);
            }
        } else {
            // One put of the bounds, clipped to what changed, copies those
            // pixels alone, and costs the server less than a put of each
            // (about two thirds, frames 33 ms apart). Where the parts
            // overlap, the same pixels are copied there: a copy is the same
            // either way.
            GC gc = x11_g.gc;
            if (clip.size() > 1) {
                gc = x11_g.clipGc;
                XSetClipRectangles(x11_g.display, gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
            }
            const unsigned long serial = NextRequest(x11_g.display);
            XShmPutImage(x11_g.display, w->xid, gc, image, bx0 + ix, by0 + iy, bx0, by0,
                         static_cast<unsigned>(bx1 - bx0), static_cast<unsigned>(by1 - by0), True);
            if (lent->image) {
                lent->putSerial = serial;
                lent->putPending = true;
            } else {
                w->putSerial = serial;
                w->putPending = true;
            }
        }
        XFlush(x11_g.display);
    }
    w->shownFrom = lent;
    w->shownPresentation = lent->presentations;
    w->shownX = sx;
    w->shownY = sy;
    w->shownArea = RECT{x0, y0, x1, y1};
    return true;
}

// The window's image and the lent segment trade places: the window's image
// then holds what was put from the segment, with its put still tracked.
bool X11ExchangePixels(void* token, HWND hwnd, gdi_Pixels* out)
{
    Lent* lent = static_cast<Lent*>(token);
    x11_Window* w = x11_Find(hwnd);
    if (lent && !lent->image) {
        // Plain memory trades places with the window's own pixels, which
        // then hold what the window shows from it.
        if (!w || !out || lent->display != x11_g.display || !x11_g.display || w->width != lent->width ||
            w->height != lent->height || w->converted.size() != lent->plain.size()) {
            return false;
        }
        w->converted.swap(lent->plain);
        *out = gdi_Pixels{lent->plain.data(), lent->width, lent->height, lent->width * 4};
        return true;
    }
    if (!lent || !w || !out || lent->display != x11_g.display || !x11_g.display || !w->usesShm || !w->image ||
        !lent->image ||
        !x11_g.directPixels || w->width != lent->width || w->height != lent->height ||
        w->image->width != lent->image->width || w->image->height != lent->image->height ||
        w->image->bytes_per_line != lent->image->bytes_per_line) {
        return false;
    }
    std::swap(w->image, lent->image);
    std::swap(w->shm, lent->shm);
    std::swap(w->putSerial, lent->putSerial);
    std::swap(w->putPending, lent->putPending);
    Adopt(w->image, w->shm);
    Adopt(lent->image, lent->shm);
    *out = gdi_Pixels{reinterpret_cast<std::uint32_t*>(lent->image->data), lent->width, lent->height,
                      lent->image->bytes_per_line};
    return true;
}

// Plain memory is converted where it changed before it is put.
bool X11ConvertsPixels(void* token)
{
    const Lent* lent = static_cast<const Lent*>(token);
    return lent && !lent->image;
}

bool X11WindowPixels(HWND hwnd, gdi_Pixels* out)
{
    x11_Window* w = x11_Find(hwnd);
    return w && out && x11_FillPixels(*w, out);
}

void X11Present(HWND hwnd, const RECT* area)
{
    x11_Window* w = x11_Find(hwnd);
    if (!w) {
        return;
    }
    // Drawn into the window's own pixels: it shows no lent memory as it was.
    w->shownFrom = nullptr;
    if (area) {
        x11_PresentArea(*w, area->left, area->top, area->right, area->bottom);
    } else {
        x11_PresentArea(*w, 0, 0, w->width, w->height);
    }
}

// --- who can see a window -----------------------------------------------------------

namespace {

// Whether the display is off (DPMS standby, suspend or off). The server
// sends nothing when that changes, so it is asked at most twice a second:
// a frame or so of work after the display goes off, and about as long
// before it shows frames again once it is on.
bool DisplayOff()
{
    if (!x11_g.dpmsAsked) {
        x11_g.dpmsAsked = true;
        x11_g.dpmsAvailable = x11_DpmsCapable(x11_g.display);
    }
    if (!x11_g.dpmsAvailable) {
        return false;
    }
    const std::uint64_t now = x11_MonotonicMs();
    if (x11_g.dpmsCheckedMs == 0 || now - x11_g.dpmsCheckedMs >= 500) {
        x11_g.dpmsCheckedMs = now == 0 ? 1 : now;
        x11_g.displayOff = x11_DpmsOff(x11_g.display);
    }
    return x11_g.displayOff;
}

} // namespace

bool x11_Seen(x11_Window& w)
{
    return w.alive && !w.obscured && !w.unmapped && !DisplayOff();
}

bool X11WindowSeen(HWND hwnd)
{
    x11_Window* w = x11_Find(hwnd);
    return !w || !x11_g.display || x11_Seen(*w);
}
