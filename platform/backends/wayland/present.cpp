// The Wayland backend's pixels: a few wl_shm buffers per surface in one
// memory file. GDI draws straight into a free buffer; the frame goes to the
// compositor as attach, damage, commit when the program next waits. A buffer
// is drawn into again only after the compositor released it, and no frame
// is drawn while the compositor has not shown the last one.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kHistory = 8;

void OnRelease(void* data, wl_buffer*)
{
    static_cast<way_Buffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener = {OnRelease};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    wl_callback_destroy(callback);
    s->frame = nullptr;
}
const wl_callback_listener kFrameListener = {OnFrameDone};

void Unite(RECT& into, const RECT& r)
{
    if (r.left >= r.right || r.top >= r.bottom) {
        return;
    }
    if (into.left >= into.right || into.top >= into.bottom) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

void CopyArea(way_Surface& s, const way_Buffer& from, way_Buffer& to, const RECT& r)
{
    const int x0 = std::max<int>(r.left, 0), y0 = std::max<int>(r.top, 0);
    const int x1 = std::min<int>(r.right, s.width), y1 = std::min<int>(r.bottom, s.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const std::size_t pitch = static_cast<std::size_t>(s.stride) / 4;
    for (int y = y0; y < y1; ++y) {
        std::memcpy(to.bits + static_cast<std::size_t>(y) * pitch + x0,
                    from.bits + static_cast<std::size_t>(y) * pitch + x0,
                    static_cast<std::size_t>(x1 - x0) * 4);
    }
    s.copiedPixels += static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
}

// The buffer that holds the latest committed picture, or null.
way_Buffer* Latest(way_Surface& s)
{
    way_Buffer* latest = nullptr;
    for (way_Buffer& b : s.buffers) {
        if (b.buffer && b.content != 0 && (!latest || b.content > latest->content)) {
            latest = &b;
        }
    }
    return latest;
}

// Brings a buffer that holds an older frame up to date with the latest one:
// only what changed since its frame is copied, and nothing when it is the
// latest already (a compositor that releases at once never needs a copy).
void Repair(way_Surface& s, way_Buffer& b)
{
    way_Buffer* latest = Latest(s);
    if (!latest || latest == &b || latest->content == b.content) {
        return;
    }
    RECT changed{};
    const std::uint64_t behind = latest->content - b.content;
    if (b.content == 0 || behind > s.history.size()) {
        changed = RECT{0, 0, s.width, s.height};
    } else {
        for (std::size_t i = s.history.size() - static_cast<std::size_t>(behind); i < s.history.size(); ++i) {
            Unite(changed, s.history[i]);
        }
    }
    CopyArea(s, *latest, b, changed);
    b.content = latest->content;
}

} // namespace

void way_FreeBuffers(way_Surface& s)
{
    for (way_Buffer& b : s.buffers) {
        if (b.buffer) {
            wl_buffer_destroy(b.buffer);
        }
        b = way_Buffer{};
    }
    if (s.map) {
        munmap(s.map, s.mapSize);
    }
    s.map = nullptr;
    s.mapSize = 0;
    s.drawing = -1;
    s.damaged = false;
    s.history.clear();
}

bool way_MakeBuffers(way_Surface& s, int width, int height)
{
    way_FreeBuffers(s);
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int stride = width * 4;
    const std::size_t one = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const std::size_t size = one * way_kBuffers;
    const int fd = memfd_create("jitterstrike-frames", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(way_g.shm, fd, static_cast<std::int32_t>(size));
    for (int i = 0; i < way_kBuffers; ++i) {
        way_Buffer& b = s.buffers[static_cast<std::size_t>(i)];
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one * static_cast<std::size_t>(i)), width,
                                             height, stride, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
        b.bits = reinterpret_cast<std::uint32_t*>(static_cast<char*>(map) + one * static_cast<std::size_t>(i));
    }
    // The compositor keeps the memory through its buffers; ours is the mapping.
    wl_shm_pool_destroy(pool);
    close(fd);
    s.map = map;
    s.mapSize = size;
    s.width = width;
    s.height = height;
    s.stride = stride;
    return true;
}

bool way_BeginDrawing(way_Surface& s, gdi_Pixels* out)
{
    if (!s.map) {
        return false;
    }
    if (s.drawing < 0) {
        // A frame the compositor has not shown yet means it is not looking:
        // this one waits, and is drawn afresh once it is.
        if (s.frame) {
            s.refused = true;
            return false;
        }
        int best = -1;
        for (int i = 0; i < way_kBuffers; ++i) {
            const way_Buffer& b = s.buffers[static_cast<std::size_t>(i)];
            if (!b.busy && (best < 0 || b.content > s.buffers[static_cast<std::size_t>(best)].content)) {
                best = i;
            }
        }
        if (best < 0) {
            s.refused = true;
            return false;
        }
        Repair(s, s.buffers[static_cast<std::size_t>(best)]);
        s.drawing = best;
        s.damage = RECT{};
    }
    out->bits = s.buffers[static_cast<std::size_t>(s.drawing)].bits;
    out->width = s.width;
    out->height = s.height;
    out->pitch = s.stride;
    return true;
}

void way_NoteDamage(way_Surface& s, int x0, int y0, int x1, int y1)
{
    if (s.drawing < 0) {
        return;
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.width);
    y1 = std::min(y1, s.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    Unite(s.damage, RECT{x0, y0, x1, y1});
    s.damaged = true;
}

void way_CommitFrame(way_Surface& s)
{
    if (s.drawing < 0 || !s.damaged || !s.configured || !s.surface || way_g.gone) {
        return;
    }
    way_Buffer& b = s.buffers[static_cast<std::size_t>(s.drawing)];
    b.content = ++s.frames;
    b.busy = true;
    s.history.push_back(s.damage);
    while (s.history.size() > kHistory) {
        s.history.pop_front();
    }
    wl_surface_attach(s.surface, b.buffer, 0, 0);
    if (wl_surface_get_version(s.surface) >= 4) {
        wl_surface_damage_buffer(s.surface, s.damage.left, s.damage.top, s.damage.right - s.damage.left,
                                 s.damage.bottom - s.damage.top);
    } else {
        wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    s.frame = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frame, &kFrameListener, &s);
    wl_surface_commit(s.surface);
    s.drawing = -1;
    s.damaged = false;
}

void way_CommitSolid(way_Surface& s, std::uint32_t pixel)
{
    if (!s.map || !s.configured || way_g.gone) {
        return;
    }
    for (way_Buffer& b : s.buffers) {
        std::fill(b.bits, b.bits + static_cast<std::size_t>(s.stride / 4) * static_cast<std::size_t>(s.height), pixel);
    }
    way_Buffer& b = s.buffers[0];
    b.busy = true;
    wl_surface_attach(s.surface, b.buffer, 0, 0);
    wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(s.surface);
}

void way_ApplyScale(way_Surface& s, int scale)
{
    if (!s.surface) {
        return;
    }
    // The viewport shows the buffer at the logical size, whatever the
    // factor (also a fractional one); without it an integer buffer scale.
    if (s.viewport && s.logicalWidth > 0 && s.logicalHeight > 0) {
        wp_viewport_set_destination(s.viewport, s.logicalWidth, s.logicalHeight);
    } else if (wl_surface_get_version(s.surface) >= 3) {
        wl_surface_set_buffer_scale(s.surface, std::max(scale, 1));
    }
}

void way_DestroySurface(way_Surface& s)
{
    way_ForgetSurface(s.surface);
    way_Undecorate(s);
    if (s.frame) {
        wl_callback_destroy(s.frame);
        s.frame = nullptr;
    }
    if (s.viewport) {
        wp_viewport_destroy(s.viewport);
    }
    if (s.layerSurface) {
        zwlr_layer_surface_v1_destroy(s.layerSurface);
    }
    if (s.decoration) {
        zxdg_toplevel_decoration_v1_destroy(s.decoration);
    }
    if (s.toplevel) {
        xdg_toplevel_destroy(s.toplevel);
    }
    if (s.xdgSurface) {
        xdg_surface_destroy(s.xdgSurface);
    }
    if (s.surface) {
        wl_surface_destroy(s.surface);
    }
    way_FreeBuffers(s);
    const std::uint64_t copied = s.copiedPixels;
    s = way_Surface{};
    s.copiedPixels = copied;
}

bool WayWindowPixels(HWND hwnd, gdi_Pixels* out)
{
    way_Window* w = way_Find(hwnd);
    if (!w || !out) {
        return false;
    }
    if (way_Surface* s = way_SurfaceOf(*w)) {
        if (!way_BeginDrawing(*s, out)) {
            return false;
        }
        // A child in a host may be smaller than the host's surface.
        out->width = std::min(out->width, std::max(w->width, 0));
        out->height = std::min(out->height, std::max(w->height, 0));
        return out->width > 0 && out->height > 0;
    }
    if (w->offscreen.empty()) {
        return false;
    }
    out->bits = w->offscreen.data();
    out->width = std::max(w->width, 1);
    out->height = std::max(w->height, 1);
    out->pitch = out->width * 4;
    return true;
}

void WayPresent(HWND hwnd, const RECT* area)
{
    way_Window* w = way_Find(hwnd);
    if (!w) {
        return;
    }
    if (way_Surface* s = way_SurfaceOf(*w)) {
        if (area) {
            way_NoteDamage(*s, area->left, area->top, area->right, area->bottom);
        } else {
            way_NoteDamage(*s, 0, 0, w->width, w->height);
        }
    }
}
