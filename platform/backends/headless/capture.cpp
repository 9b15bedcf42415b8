// Pictures of the fake screen, taken at the virtual times the settings ask for.
#include "platform/backends/headless/internal.h"

#include "platform/gdi/gdi_bridge.h"

#include <cstdio>

namespace {

// Walks up the parents by recursion, adding each one's offset, so a child at (10, 5) in a parent
// at (100, 50) gives (110, 55). A native parent counts only when there is no parent of ours. If
// the parent is not in its map, the window's own x and y stand alone.
POINT Origin(const headless_Window& window)
{
    POINT origin = {window.x, window.y};
    if (window.parent != nullptr) {
        auto parent = headless_g.windows.find(window.parent);
        if (parent != headless_g.windows.end()) {
            const POINT base = Origin(parent->second);
            origin.x += base.x;
            origin.y += base.y;
        }
    } else if (window.parentNative != 0) {
        auto native = headless_g.natives.find(window.parentNative);
        if (native != headless_g.natives.end()) {
            origin.x += native->second.rect.left;
            origin.y += native->second.rect.top;
        }
    }
    return origin;
}

// One hidden ancestor hides the whole branch below it. A parent missing from the map also counts
// as hidden here, whereas Origin and Depth then treat the window as a root. All three recurse
// without a limit, so parent links must never form a loop.
bool Showing(const headless_Window& window)
{
    if (!window.visible) {
        return false;
    }
    if (window.parent != nullptr) {
        auto parent = headless_g.windows.find(window.parent);
        return parent != headless_g.windows.end() && Showing(parent->second);
    }
    return true;
}

// Gives 0 for a window without a known parent, 1 for its child and so on; the sort in
// CaptureScreen draws by it.
int Depth(const headless_Window& window)
{
    auto parent = headless_g.windows.find(window.parent);
    return window.parent != nullptr && parent != headless_g.windows.end() ? 1 + Depth(parent->second) : 0;
}

// Clips to the desk, which keeps the index inside the buffer; right and bottom are exclusive. The
// desk may start below zero: with desk.left at -1920, x = -1900 lands in column 20.
void Fill(std::vector<std::uint32_t>& screen, const RECT& desk, RECT rect, std::uint32_t colour)
{
    const std::size_t width = static_cast<std::size_t>(desk.right - desk.left);
    for (LONG y = std::max(rect.top, desk.top); y < std::min(rect.bottom, desk.bottom); ++y) {
        for (LONG x = std::max(rect.left, desk.left); x < std::min(rect.right, desk.right); ++x) {
            screen[static_cast<std::size_t>(y - desk.top) * width + static_cast<std::size_t>(x - desk.left)] = colour;
        }
    }
}

// What a monitor shows where no window is, so that a picture tells an
// uncovered monitor from a black window.
constexpr std::uint32_t kDesktopColour = 0x3A6EA5;

// The screen as a person would see it: foreign windows grey, ours above
// them, topmost ones above all, children above their parents.
void CaptureScreen(std::uint64_t at)
{
    const RECT desk = headless_Desk();
    const int deskWidth = desk.right - desk.left;
    const int deskHeight = desk.bottom - desk.top;
    // Tested before the sizes are cast to size_t, where a negative one would turn into a huge
    // allocation.
    if (headless_g.captureDir.empty() || deskWidth <= 0 || deskHeight <= 0) {
        return;
    }
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(deskWidth) * static_cast<std::size_t>(deskHeight), 0);
    for (const RECT& monitor : headless_g.monitors) {
        Fill(screen, desk, monitor, kDesktopColour);
    }
    for (const auto& [id, native] : headless_g.natives) {
        if (!native.gone) {
            Fill(screen, desk, native.rect, 0x808080);
        }
    }
    // Holds pointers into headless_g.windows, so no entry may be erased before the drawing loop
    // ends.
    std::vector<const headless_Window*> order;
    for (const auto& [handle, window] : headless_g.windows) {
        if (Showing(window)) {
            // What it shows straight from a bitmap goes into its own pixels.
            gdi_UpdateWindowPixels(handle);
            order.push_back(&window);
        }
    }
    // Later in the order means drawn over the earlier. Topmost is compared before depth, so a
    // topmost root still covers an ordinary grandchild.
    std::sort(order.begin(), order.end(), [](const headless_Window* a, const headless_Window* b) {
        if (a->topmost != b->topmost) return !a->topmost;
        if (Depth(*a) != Depth(*b)) return Depth(*a) < Depth(*b);
        return a->order < b->order;
    });
    for (const headless_Window* window : order) {
        const POINT origin = Origin(*window);
        for (int y = 0; y < window->height; ++y) {
            // Window rows and columns become desk ones, and those outside are skipped: at x = -5
            // on a desk starting at 0, the first five columns are dropped.
            const int sy = origin.y + y - desk.top;
            if (sy < 0 || sy >= deskHeight) continue;
            for (int x = 0; x < window->width; ++x) {
                const int sx = origin.x + x - desk.left;
                if (sx < 0 || sx >= deskWidth) continue;
                screen[static_cast<std::size_t>(sy) * static_cast<std::size_t>(deskWidth) + static_cast<std::size_t>(sx)] =
                    window->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(window->width) + static_cast<std::size_t>(x)];
            }
        }
    }
    char name[64];
    // Zero padding makes names sort by time: 1500 gives /screen-001500.png. Longer times print in
    // full and still fit the buffer.
    std::snprintf(name, sizeof name, "/screen-%06llu.png", static_cast<unsigned long long>(at));
    const std::string path = headless_g.captureDir + name;
    if (!headless_WritePng(path, screen, deskWidth, deskHeight)) {
        std::fprintf(stderr, "headless: cannot write %s\n", path.c_str());
    }
}

} // namespace

// A picture that does not fit in memory is left out.
void headless_Capture(std::uint64_t at)
{
    // Only a failed allocation is absorbed, so the run goes on without this picture; other
    // exceptions reach the caller.
    try {
        CaptureScreen(at);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "headless: no memory for the picture at %llu ms\n", static_cast<unsigned long long>(at));
    }
}
