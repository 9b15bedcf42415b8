// The X11 backend's pixels: each window's image (shared memory when the
// server can see ours), converted for visuals that are not 0x00RRGGBB, and put.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

XImage* MakeShmImage(x11_Window& w, int width, int height)
{
    XImage* image = XShmCreateImage(x11_g.display, x11_g.visual, static_cast<unsigned>(x11_g.depth), ZPixmap,
                                    nullptr, &w.shm, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (!image) {
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    w.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (w.shm.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* addr = shmat(w.shm.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(w.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    w.shm.shmaddr = static_cast<char*>(addr);
    w.shm.readOnly = False;
    image->data = w.shm.shmaddr;
    x11_BeginTrap();
    XShmAttach(x11_g.display, &w.shm);
    const bool failed = x11_EndTrap();
    // Marked for removal now: the segment goes when both sides detach,
    // also when the process dies without cleaning up.
    shmctl(w.shm.shmid, IPC_RMID, nullptr);
    if (failed) {
        // A server on another host cannot see our memory.
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(w.shm.shmaddr);
        w.shm = {};
        x11_g.shmAvailable = false;
        return nullptr;
    }
    w.usesShm = true;
    return image;
}

// One channel of a 0x00RRGGBB pixel scaled into a visual's mask.
unsigned long ScaleChannel(std::uint32_t value8, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (!((mask >> shift) & 1u)) {
        ++shift;
    }
    const unsigned long levels = mask >> shift;
    return ((value8 * levels + 127u) / 255u) << shift;
}

constexpr int kCubeLevels = 6;

bool UsesColormap()
{
    const int kind = x11_g.visual->c_class;
    return kind == PseudoColor || kind == StaticColor || kind == GrayScale || kind == StaticGray;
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
                existing[static_cast<std::size_t>(c)].pixel = static_cast<unsigned long>(c);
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

void ConvertArea(x11_Window& w, int x0, int y0, int x1, int y1)
{
    const int pitch = std::max(w.width, 1);
    if (UsesColormap()) {
        // Pixels on such a visual are colormap cells, not colour channels.
        if (x11_g.colourCube.empty()) {
            BuildColourCube();
        }
        if (x11_g.colourCube.empty()) {
            return;
        }
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* row = w.converted.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
            for (int x = x0; x < x1; ++x) {
                XPutPixel(w.image, x, y, CubePixel(row[x]));
            }
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = w.converted.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = row[x];
            unsigned long pixel = ScaleChannel((p >> 16) & 0xFFu, x11_g.visual->red_mask) |
                                  ScaleChannel((p >> 8) & 0xFFu, x11_g.visual->green_mask) |
                                  ScaleChannel(p & 0xFFu, x11_g.visual->blue_mask);
            XPutPixel(w.image, x, y, pixel);
        }
    }
}
} // namespace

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

void x11_FreeImage(x11_Window& w)
{
    if (!w.image) {
        return;
    }
    if (w.usesShm) {
        XShmDetach(x11_g.display, &w.shm);
        w.image->data = nullptr;
        XDestroyImage(w.image);
        shmdt(w.shm.shmaddr);
        w.shm = {};
        w.usesShm = false;
    } else {
        XDestroyImage(w.image); // frees the calloc'd data too
    }
    w.image = nullptr;
    w.converted.clear();
    w.converted.shrink_to_fit();
}

bool x11_MakeImage(x11_Window& w)
{
    const int width = std::max(w.width, 1);
    const int height = std::max(w.height, 1);
    XImage* image = nullptr;
    if (x11_g.shmAvailable) {
        image = MakeShmImage(w, width, height);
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
            w.converted.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            // No memory for GDI's side: no image at all, as for any failed allocation.
            x11_FreeImage(w);
            return false;
        }
    }
    return true;
}

// The segment may be drawn again once the server has processed the last
// put from it. Its completion event (or any reply) moves the last known
// processed request; only when none arrived yet is a round trip needed.
void x11_WaitForPut(x11_Window& w)
{
    if (!w.putPending) {
        return;
    }
    if (LastKnownRequestProcessed(x11_g.display) < w.putSerial) {
        XSync(x11_g.display, False);
    }
    w.putPending = false;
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
    if (area) {
        x11_PresentArea(*w, area->left, area->top, area->right, area->bottom);
    } else {
        x11_PresentArea(*w, 0, 0, w->width, w->height);
    }
}
