// The Wayland backend's windows: our top-level windows as xdg toplevels, a
// topmost one full screen on the output under its centre (the saver, and
// the host's covers over the other outputs): on the overlay layer where the
// compositor has a layer shell, else a full-screen toplevel that asks to be
// activated again when another window takes the keyboard; and the host
// windows that --window runs in. A compositor has no windows of other
// programs to draw into, so a foreign parent is never found.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"
#include "platform/user/window_system.h"

#include <algorithm>

namespace {

// Acknowledges the serial first, because xdg-shell wants the ack sent before the commit that
// answers it. Setting configured then opens way_CommitFrame, which holds every frame back until
// this has run once. For a toplevel the size arrived just before in OnToplevelConfigure, so
// onConfigure can already read configuredWidth and configuredHeight.
void OnSurfaceConfigure(void* data, xdg_surface* xdgSurface, std::uint32_t serial)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    s->configured = true;
    if (s->onConfigure) {
        s->onConfigure(*s);
    }
}
const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

// Only stores the size; it is acted on when the xdg_surface configure that closes the sequence
// arrives. Zero means that the compositor leaves the size to us, and the configure callbacks then
// fall back to a size of their own.
void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    s->configuredWidth = std::max(width, 0);
    s->configuredHeight = std::max(height, 0);
}

// Records the request and leaves the decision to the owner: WindowClose and HostClose both clear
// the flag again and pass the wish on. Nothing is destroyed here.
void OnToplevelClose(void* data, xdg_toplevel*)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    s->closeRequested = true;
    if (s->onClose) {
        s->onClose(*s);
    }
}
// Bound at version 1: the later events never come.
const xdg_toplevel_listener kToplevelListener = [] {
    xdg_toplevel_listener l{};
    l.configure = OnToplevelConfigure;
    l.close = OnToplevelClose;
    return l;
}();

// A layer surface gets its size and serial in one event, so this does the work of
// OnToplevelConfigure and OnSurfaceConfigure together.
void OnLayerConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                      std::uint32_t height)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // The protocol's sizes are unsigned. The cap of 1 << 20 keeps the cast to int in range:
    // 4294967295 becomes 1048576, not a negative number.
    s->configuredWidth = static_cast<int>(std::min<std::uint32_t>(width, 1u << 20));
    s->configuredHeight = static_cast<int>(std::min<std::uint32_t>(height, 1u << 20));
    s->configured = true;
    if (s->onConfigure) {
        s->onConfigure(*s);
    }
}

// Its output went, or the compositor chose to stop showing it: the window
// is shown again, on the output now under its centre, before the next wait.
void OnLayerClosed(void* data, zwlr_layer_surface_v1*)
{
    // Only a mark, so the surface is not torn down inside its own listener; way_RepaintRefused
    // does the unmapping and mapping.
    static_cast<way_Surface*>(data)->layerClosed = true;
}
const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

// Looks the window up by handle again, since a token can arrive after its window was destroyed or
// hidden. In that case the token is dropped.
void Activate(HWND hwnd, const char* token)
{
    way_Window* w = way_Find(hwnd);
    if (w && w->kind == way_Kind::Fullscreen && w->surface.surface && token) {
        xdg_activation_v1_activate(way_g.activation, token, w->surface.surface);
    }
}

// The answer to AskToken. If the keyboard has already left the window the token is spent at once;
// otherwise it is kept in readyToken, together with the window it was asked for, until
// way_KeyboardLeft needs it.
void OnActivationToken(void*, xdg_activation_token_v1* token, const char* text)
{
    if (way_g.activateWhenGiven) {
        Activate(way_g.activationFor, text);
    } else if (text) {
        way_g.readyToken = text;
        way_g.readyFor = way_g.activationFor;
    }
    xdg_activation_token_v1_destroy(token);
    // Clearing the pending request comes last, as activationFor is still read above, and it is
    // what allows the next AskToken.
    way_g.activationToken = nullptr;
    way_g.activationFor = nullptr;
    way_g.activateWhenGiven = false;
}
const xdg_activation_token_v1_listener kActivationTokenListener = {OnActivationToken};

// A full-screen window of ours that wants the keyboard.
way_Window* Activatable(wl_surface* surface)
{
    // Covers with noActivate are left out, so they never ask for focus. The seat is required
    // because AskToken passes it along with the input serial.
    way_Window* w = way_WindowOfSurface(surface);
    if (!w || w->kind != way_Kind::Fullscreen || w->noActivate || !way_g.activation || !way_g.seat.seat) {
        return nullptr;
    }
    return w;
}

// There is room for one request at a time: callers check that activationToken is null first, or
// the pending one would be overwritten. With activate set the token is used on arrival, otherwise
// it is stored.
void AskToken(way_Window& w, bool activate)
{
    way_g.activationToken = xdg_activation_v1_get_activation_token(way_g.activation);
    way_g.activationFor = w.hwnd;
    way_g.activateWhenGiven = activate;
    xdg_activation_token_v1_add_listener(way_g.activationToken, &kActivationTokenListener, nullptr);
    // Serial and surface tell the compositor which input and which window the request comes from.
    // They have to be set before the commit, which ends the request's setup.
    xdg_activation_token_v1_set_serial(way_g.activationToken, way_g.seat.inputSerial, way_g.seat.seat);
    xdg_activation_token_v1_set_surface(way_g.activationToken, w.surface.surface);
    xdg_activation_token_v1_commit(way_g.activationToken);
}

void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t mode)
{
    // The answer is only traced; neither the window's size nor its drawing depends on it here.
    ws_Trace("wayland decoration %s", mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE ? "server_side" : "client_side");
}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {OnDecorationConfigure};

// A window may have no output, and then counts as unscaled; the result is at least 1.
int OutputScale(const way_Output* o)
{
    return o ? std::max(o->scale, 1) : 1;
}

// --- our windows -----------------------------------------------------------------

void WindowConfigured(way_Surface& s)
{
    way_Window* w = static_cast<way_Window*>(s.owner);
    // Picks the logical size in order: what the compositor sent, then the output's logical size,
    // then the window's own. With a viewport, a 3840x2160 buffer configured at 2560x1440 is shown
    // at 2560x1440 without being reallocated.
    if (w->kind == way_Kind::Fullscreen) {
        // The output's logical size; the buffer stays at its pixel size.
        const int lw = s.configuredWidth > 0 ? s.configuredWidth : (w->output ? way_LogicalWidth(*w->output) : w->width);
        const int lh = s.configuredHeight > 0 ? s.configuredHeight : (w->output ? way_LogicalHeight(*w->output) : w->height);
        s.logicalWidth = lw;
        s.logicalHeight = lh;
        way_ApplyScale(s, OutputScale(w->output));
    } else {
        // An ordinary window keeps its own size whatever was configured; MapWindow pins its
        // minimum and maximum to the same values.
        s.logicalWidth = std::max(w->width, 1);
        s.logicalHeight = std::max(w->height, 1);
        way_ApplyScale(s, 1);
    }
    // The first picture waited for the configure; later ones for a frame.
    if (!s.frame) {
        // The flag makes way_RepaintRefused invalidate the window, which brings the drawing that
        // could not be committed or begun before.
        s.refused = true;
    }
}

// An ordinary window of ours is asked to close as Windows asks; the saver
// is not: only its own input ends it.
void WindowClose(way_Surface& s)
{
    way_Window* w = static_cast<way_Window*>(s.owner);
    s.closeRequested = false;
    if (w->kind == way_Kind::Toplevel) {
        PostMessageA(w->hwnd, WM_CLOSE, 0, 0);
    }
}

// Turns an offscreen window into one with a surface. Owner and callbacks are set first because the
// listeners reach the window through them. The window object must stay at its address from here
// on, as the listeners keep a pointer to its surface.
void MapWindow(way_Window& w)
{
    way_Surface& s = w.surface;
    s.owner = &w;
    s.onConfigure = WindowConfigured;
    s.onClose = WindowClose;
    if (w.topmost) {
        w.kind = way_Kind::Fullscreen;
        // The centre decides, so a window at x 1920 with width 2560 is looked up at x 3200.
        w.output = way_OutputAt(w.x + w.width / 2, w.y + w.height / 2);
    } else {
        w.kind = way_Kind::Toplevel;
    }
    if (w.kind == way_Kind::Fullscreen && way_g.layerShell) {
        // Above every window and panel, over the whole output; the saver
        // keeps the keyboard while it is up, the host's covers never take it.
        s.surface = wl_compositor_create_surface(way_g.compositor);
        s.layerSurface = zwlr_layer_shell_v1_get_layer_surface(way_g.layerShell, s.surface,
                                                               w.output ? w.output->output : nullptr,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "jitterstrike");
        zwlr_layer_surface_v1_add_listener(s.layerSurface, &kLayerListener, &s);
        // Anchored to all four edges with size 0 by 0, the surface gets its size from the
        // compositor. The protocol allows a zero size only along an axis where both edges are
        // anchored, so these two calls belong together.
        zwlr_layer_surface_v1_set_anchor(s.layerSurface,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(s.layerSurface, 0, 0);
        // With -1 the surface is not moved aside for the space that panels reserve, and so reaches
        // the output's edges.
        zwlr_layer_surface_v1_set_exclusive_zone(s.layerSurface, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            s.layerSurface, w.noActivate ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                         : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        // way_SetupToplevelSurface makes the viewport for the other branch; this branch has to
        // make its own.
        if (way_g.viewporter) {
            s.viewport = wp_viewporter_get_viewport(way_g.viewporter, s.surface);
        }
    } else {
        way_SetupToplevelSurface(s, w.title.c_str());
    }
    if (w.kind == way_Kind::Fullscreen) {
        // Null when the layer shell was used, as that surface has no toplevel role.
        if (s.toplevel) {
            xdg_toplevel_set_fullscreen(s.toplevel, w.output ? w.output->output : nullptr);
        }
    } else {
        // Equal minimum and maximum tell the compositor that the window is not resizable by the
        // user. WayResizeWindow has to move both along.
        xdg_toplevel_set_min_size(s.toplevel, std::max(w.width, 1), std::max(w.height, 1));
        xdg_toplevel_set_max_size(s.toplevel, std::max(w.width, 1), std::max(w.height, 1));
        way_AskServerDecoration(s);
    }
    // A first commit without a buffer: it hands over the state set above and asks for the first
    // configure. Attaching a buffer before that configure would be a protocol error.
    wl_surface_commit(s.surface);
    way_MakeBuffers(s, w.width, w.height);
    way_ApplyCursor();
}

// The reverse of MapWindow. The kind changes along with the surface, so way_SurfaceOf returns null
// and drawing goes to the offscreen pixels, which start at zero; the last picture is not carried
// over.
void UnmapWindow(way_Window& w)
{
    way_DestroySurface(w.surface);
    w.kind = way_Kind::Offscreen;
    w.output = nullptr;
    w.offscreen.assign(static_cast<std::size_t>(std::max(w.width, 1)) * static_cast<std::size_t>(std::max(w.height, 1)), 0);
}

// --- host windows ------------------------------------------------------------------

// The close button: the child learns its parent is gone, and the program
// ends as when a preview pane goes.
void HostClose(way_Surface& s)
{
    // Only an event is pushed. The host and its surface live on until WayDestroyWindow removes the
    // child, or way_DestroyWindows clears everything.
    way_Host* h = static_cast<way_Host*>(s.owner);
    s.closeRequested = false;
    ws_Event e = way_Blank(ws_Event::NativeGone, h->child);
    e.native = h->id;
    way_Push(e);
}

// Unlike an ordinary window, a host takes the size the compositor gives. A 800x600 host configured
// with 0 by 0 stays at 800x600; configured with 1000x700 it gets new buffers and its child is told
// by NativeResized.
void HostConfigured(way_Surface& s)
{
    way_Host* h = static_cast<way_Host*>(s.owner);
    const int width = s.configuredWidth > 0 ? s.configuredWidth : h->width;
    const int height = s.configuredHeight > 0 ? s.configuredHeight : h->height;
    // Configures also come for other reasons than a new size. Rebuilding only on a change, or when
    // there is no mapping yet, keeps the picture already drawn.
    if (width != h->width || height != h->height || !s.map) {
        h->width = width;
        h->height = height;
        way_MakeBuffers(s, width, height);
        ws_Event e = way_Blank(ws_Event::NativeResized, h->child);
        e.native = h->id;
        e.width = width;
        e.height = height;
        way_Push(e);
    }
    s.logicalWidth = width;
    s.logicalHeight = height;
    way_ApplyScale(s, 1);
    if (!s.frame) {
        s.refused = true;
    }
}

} // namespace

// Stops short of the commit, so the caller can still add size limits, full screen or a decoration
// to the initial state. Both listeners are in place by then, and the first configure is not
// missed.
void way_SetupToplevelSurface(way_Surface& s, const char* title)
{
    s.surface = wl_compositor_create_surface(way_g.compositor);
    s.xdgSurface = xdg_wm_base_get_xdg_surface(way_g.wmBase, s.surface);
    xdg_surface_add_listener(s.xdgSurface, &kSurfaceListener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
    xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
    if (title) {
        xdg_toplevel_set_title(s.toplevel, title);
    }
    xdg_toplevel_set_app_id(s.toplevel, "jitterstrike");
    if (way_g.viewporter) {
        s.viewport = wp_viewporter_get_viewport(way_g.viewporter, s.surface);
    }
}

// Returns whether a decoration object exists, not whether the compositor agreed; that comes later
// in OnDecorationConfigure. A second call does not ask again. It has to run before a buffer is
// attached, as MapWindow does.
bool way_AskServerDecoration(way_Surface& s)
{
    if (!way_g.decorationManager || !s.toplevel || s.decoration) {
        return s.decoration != nullptr;
    }
    s.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(way_g.decorationManager, s.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(s.decoration, &kDecorationListener, &s);
    zxdg_toplevel_decoration_v1_set_mode(s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    return true;
}

// Windows are held by unique_ptr, so the pointer survives growth of the list and ends when
// WayDestroyWindow erases the entry.
way_Window* way_Find(HWND hwnd)
{
    for (auto& w : way_g.windows) {
        if (w->hwnd == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

way_Host* way_FindHost(std::uintptr_t id)
{
    for (auto& h : way_g.hosts) {
        if (h->id == id) {
            return h.get();
        }
    }
    return nullptr;
}

way_Window* way_WindowOfSurface(wl_surface* surface)
{
    for (auto& w : way_g.windows) {
        // Offscreen and hosted windows have a null surface, so without the first test a null
        // argument would match one of them.
        if (surface && w->surface.surface == surface) {
            return w.get();
        }
    }
    return nullptr;
}

way_Host* way_HostOfSurface(wl_surface* surface)
{
    for (auto& h : way_g.hosts) {
        if (surface && h->surface.surface == surface) {
            return h.get();
        }
    }
    return nullptr;
}

// Decides where drawing goes. A hosted window borrows its host's surface; null means no surface,
// and WayWindowPixels then falls back to the offscreen pixels, if there are some.
way_Surface* way_SurfaceOf(way_Window& w)
{
    switch (w.kind) {
    case way_Kind::Toplevel:
    case way_Kind::Fullscreen:
        return w.surface.surface ? &w.surface : nullptr;
    case way_Kind::InHost:
        if (way_Host* h = way_FindHost(w.host)) {
            return &h->surface;
        }
        return nullptr;
    case way_Kind::Offscreen:
        return nullptr;
    }
    return nullptr;
}

// Fetches a token ahead of time, while the window has the keyboard, so one is at hand when it
// loses it. Nothing is asked while a request is pending or when the stored token is already for
// this window.
void way_KeyboardEntered(wl_surface* surface)
{
    way_Window* w = Activatable(surface);
    if (w && !way_g.activationToken && (way_g.readyToken.empty() || way_g.readyFor != w->hwnd)) {
        AskToken(*w, false);
    }
}

// Three cases: a stored token for this window is spent now; a request under way for it is switched
// to activate on arrival; with no request at all a new one is made. While a request for another
// window is pending, nothing happens.
void way_KeyboardLeft(wl_surface* surface)
{
    way_Window* w = Activatable(surface);
    if (!w) {
        return;
    }
    if (!way_g.readyToken.empty() && way_g.readyFor == w->hwnd) {
        // Taken out and cleared before use, so the same token is not tried twice and the next
        // keyboard entry asks for a new one.
        const std::string token = std::move(way_g.readyToken);
        way_g.readyToken.clear();
        way_g.readyFor = nullptr;
        Activate(w->hwnd, token.c_str());
    } else if (way_g.activationToken && way_g.activationFor == w->hwnd) {
        way_g.activateWhenGiven = true;
    } else if (!way_g.activationToken) {
        AskToken(*w, true);
    }
}

// Works in two passes: layer surfaces the compositor closed are rebuilt first, then refused
// drawing is turned into repaints. Neither pass adds or removes windows, so the loops stay valid.
void way_RepaintRefused()
{
    for (auto& w : way_g.windows) {
        if (w->kind == way_Kind::Fullscreen && w->surface.layerClosed) {
            // A window over an output that went waits, unseen, for the host
            // to move or destroy it (a cover is not to land on the saver).
            const way_Output* o = way_OutputAt(w->x + w->width / 2, w->y + w->height / 2);
            const RECT r = o ? way_ScreenRect(*o) : RECT{};
            const int cx = w->x + w->width / 2, cy = w->y + w->height / 2;
            // The output returned need not contain the centre, so this is tested. With an output
            // spanning x 0 to 1920 and a centre at 3200 the window is skipped; layerClosed stays
            // set and the next call tries again.
            if (!o || cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) {
                continue;
            }
            // Unmapping resets the whole surface, the closed mark included. The offscreen pixels
            // it allocates are freed again, since the window goes straight back to surface
            // buffers.
            UnmapWindow(*w);
            w->offscreen.clear();
            w->offscreen.shrink_to_fit();
            MapWindow(*w);
        }
    }
    for (auto& w : way_g.windows) {
        way_Surface* s = way_SurfaceOf(*w);
        // These are the conditions under which way_BeginDrawing or way_CommitFrame would hold the
        // frame back again. The flag stays set, so the window is looked at on a later call.
        if (!s || !s->refused || s->frame || !s->configured) {
            continue;
        }
        const bool free = std::any_of(s->buffers.begin(), s->buffers.end(),
                                      [](const way_Buffer& b) { return b.buffer && !b.busy; });
        if (free) {
            // Cleared before the repaint is requested, so a refusal during that repaint can set it
            // anew.
            s->refused = false;
            InvalidateRect(w->hwnd, nullptr, TRUE);
        }
    }
}

// Surfaces go before the lists are cleared, because their listeners point into these window and
// host objects.
void way_DestroyWindows()
{
    for (auto& w : way_g.windows) {
        way_DestroySurface(w->surface);
    }
    way_g.windows.clear();
    for (auto& h : way_g.hosts) {
        way_DestroySurface(h->surface);
    }
    way_g.hosts.clear();
}

// Only records the window; its surface is made by WayShowWindow. Fails for a handle already in
// use, an unknown parent, or a host that already has a child.
bool WayCreateWindow(HWND hwnd, HWND parent, std::uintptr_t parentNative, int x, int y, int width, int height,
                     bool topmost, const char* title)
{
    if (!way_g.display || !hwnd || way_Find(hwnd)) {
        return false;
    }
    way_Host* host = nullptr;
    if (parentNative) {
        // Only our own host windows can be parents; nobody else's exist here.
        host = way_FindHost(parentNative);
        if (!host || host->child) {
            return false;
        }
    } else if (parent && !way_Find(parent)) {
        return false;
    }
    auto w = std::make_unique<way_Window>();
    w->hwnd = hwnd;
    // A child is never treated as topmost, so it can't become a full-screen window.
    w->topmost = topmost && !parent && !parentNative;
    w->hasParent = parent != nullptr;
    w->x = x;
    w->y = y;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    w->title = title ? title : "";
    // A hosted window draws into the host's buffers and needs no pixels of its own. Others get at
    // least one: a 0 by 0 window has a single zero pixel.
    if (host) {
        w->kind = way_Kind::InHost;
        w->host = host->id;
        host->child = hwnd;
    } else {
        w->offscreen.assign(static_cast<std::size_t>(std::max(w->width, 1)) * static_cast<std::size_t>(std::max(w->height, 1)), 0);
    }
    way_g.windows.push_back(std::move(w));
    return true;
}

void WayDestroyWindow(HWND hwnd)
{
    auto it = std::find_if(way_g.windows.begin(), way_g.windows.end(),
                           [hwnd](const std::unique_ptr<way_Window>& w) { return w->hwnd == hwnd; });
    if (it == way_g.windows.end()) {
        return;
    }
    // Link and surface are undone before the erase, which frees the host; h must not be used after
    // it.
    if (way_Host* h = way_FindHost((*it)->host)) {
        // The host goes with its child: the program has nothing more to show in it.
        h->child = nullptr;
        way_DestroySurface(h->surface);
        way_g.hosts.erase(std::find_if(way_g.hosts.begin(), way_g.hosts.end(),
                                       [h](const std::unique_ptr<way_Host>& each) { return each.get() == h; }));
    }
    way_DestroySurface((*it)->surface);
    way_g.windows.erase(it);
    way_Flush();
}

// Repeating the current state does nothing. Hiding a window destroys its surface, so showing it
// again starts over with a new configure and a repaint.
void WayShowWindow(HWND hwnd, bool visible)
{
    way_Window* w = way_Find(hwnd);
    if (!w || w->visible == visible || way_g.gone) {
        return;
    }
    w->visible = visible;
    if (w->kind == way_Kind::InHost) {
        return;
    }
    // Only top levels of ours have surfaces; a child of ours stays unseen.
    if (visible && w->kind == way_Kind::Offscreen && !w->hasParent) {
        // From here drawing goes to the surface's buffers, so the offscreen memory is released
        // before mapping.
        w->offscreen.clear();
        w->offscreen.shrink_to_fit();
        MapWindow(*w);
    } else if (!visible && w->kind != way_Kind::Offscreen) {
        UnmapWindow(*w);
    }
    way_Flush();
}

void WayWindowNoActivate(HWND hwnd)
{
    if (way_Window* w = way_Find(hwnd)) {
        // MapWindow reads this once to choose the layer surface's keyboard mode, so it has to be
        // set before the window is shown. Activatable reads it on each focus change.
        w->noActivate = true;
    }
}

// New storage starts without the old picture, so surfaces are marked refused and
// way_RepaintRefused asks for a full repaint. An unchanged size returns early and keeps the
// picture.
void WayResizeWindow(HWND hwnd, int width, int height)
{
    way_Window* w = way_Find(hwnd);
    if (!w) {
        return;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == w->width && height == w->height) {
        return;
    }
    w->width = width;
    w->height = height;
    switch (w->kind) {
    case way_Kind::Offscreen:
        w->offscreen.assign(static_cast<std::size_t>(std::max(width, 1)) * static_cast<std::size_t>(std::max(height, 1)), 0);
        break;
    case way_Kind::Toplevel:
        xdg_toplevel_set_min_size(w->surface.toplevel, std::max(width, 1), std::max(height, 1));
        xdg_toplevel_set_max_size(w->surface.toplevel, std::max(width, 1), std::max(height, 1));
        w->surface.logicalWidth = std::max(width, 1);
        w->surface.logicalHeight = std::max(height, 1);
        way_MakeBuffers(w->surface, width, height);
        way_ApplyScale(w->surface, 1);
        w->surface.refused = true;
        break;
    // The logical size stays as last configured; only the number of pixels behind it changes.
    case way_Kind::Fullscreen:
        way_MakeBuffers(w->surface, width, height);
        w->surface.refused = true;
        break;
    case way_Kind::InHost:
        // Only the stored size changes, and WayWindowPixels uses it to clip the area the child may
        // draw in.
        break; // the host's surface follows the host
    }
    way_Flush();
}

// The origin is always 0, 0, as Wayland does not tell a client where its toplevel is on the
// screen.
bool WayNativeWindowRect(std::uintptr_t native, RECT* rect)
{
    way_Host* h = way_FindHost(native);
    if (!h || !rect) {
        return false;
    }
    *rect = RECT{0, 0, h->width, h->height};
    return true;
}

// Returns an id that WayCreateWindow accepts as parentNative, or 0 on failure. The surface's owner
// is the raw host pointer, which stays right when the unique_ptr is moved into the list.
std::uintptr_t WayCreateHostWindow(int width, int height, const char* titleUtf8)
{
    if (!way_g.display || way_g.gone) {
        return 0;
    }
    auto h = std::make_unique<way_Host>();
    h->id = way_g.nextHostId++;
    h->width = std::max(width, 1);
    h->height = std::max(height, 1);
    h->title = titleUtf8 ? titleUtf8 : "";
    h->surface.owner = h.get();
    h->surface.onConfigure = HostConfigured;
    h->surface.onClose = HostClose;
    way_SetupFramedToplevel(h->surface, h->title.c_str(), true);
    way_MapToplevel(h->surface);
    if (!way_MakeBuffers(h->surface, h->width, h->height)) {
        // The host is not in the list yet, so its surface has to be destroyed here, before the
        // host itself is freed on return.
        way_DestroySurface(h->surface);
        return 0;
    }
    const std::uintptr_t id = h->id;
    way_g.hosts.push_back(std::move(h));
    way_Flush();
    return id;
}
