// Title bars for our windows that have one (the settings box, the --window
// host): the compositor's where it draws them (xdg-decoration: KWin, sway),
// else drawn by us through libdecor around the surface (mutter, weston).
// libdecor speaks on our connection and its own proxies, so the events the
// backend dispatches reach it too.
#include "platform/backends/wayland/internal.h"
#include "platform/user/window_system.h"

#ifdef JS_HAVE_LIBDECOR
#include <libdecor.h>
#endif

#include <algorithm>

namespace {

#ifdef JS_HAVE_LIBDECOR
void DecorError(libdecor*, libdecor_error, const char* message)
{
    ws_Trace("wayland libdecor error %s", message ? message : "");
}

libdecor_interface kDecorInterface = [] {
    libdecor_interface i{};
    i.error = DecorError;
    return i;
}();

void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    int width = 0, height = 0;
    // No size: ours to choose, as with an xdg configure of 0 x 0.
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height)) {
        width = height = 0;
    }
    s->configuredWidth = std::max(width, 0);
    s->configuredHeight = std::max(height, 0);
    s->configured = true;
    if (s->onConfigure) {
        s->onConfigure(*s);
    }
    // The content's size is the one the owner settled on.
    libdecor_state* state = libdecor_state_new(std::max(s->logicalWidth, 1), std::max(s->logicalHeight, 1));
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
}

void FrameClose(libdecor_frame*, void* data)
{
    way_Surface* s = static_cast<way_Surface*>(data);
    s->closeRequested = true;
    if (s->onClose) {
        s->onClose(*s);
    }
}

void FrameCommit(libdecor_frame*, void* data)
{
    wl_surface_commit(static_cast<way_Surface*>(data)->surface);
}

void FrameDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface kFrameInterface = [] {
    libdecor_frame_interface i{};
    i.configure = FrameConfigure;
    i.close = FrameClose;
    i.commit = FrameCommit;
    i.dismiss_popup = FrameDismissPopup;
    return i;
}();

// A surface of ours in a frame libdecor draws; false when it cannot (no
// plugin), and the surface is then left without one.
bool DecorateOurselves(way_Surface& s, const char* title, bool resizable)
{
    if (!way_g.decor) {
        way_g.decor = libdecor_new(way_g.display, &kDecorInterface);
        if (!way_g.decor) {
            return false;
        }
    }
    s.surface = wl_compositor_create_surface(way_g.compositor);
    if (way_g.viewporter) {
        s.viewport = wp_viewporter_get_viewport(way_g.viewporter, s.surface);
    }
    s.decorFrame = libdecor_decorate(way_g.decor, s.surface, &kFrameInterface, &s);
    if (!s.decorFrame) {
        way_DestroySurface(s);
        return false;
    }
    libdecor_frame_set_title(s.decorFrame, title ? title : "");
    libdecor_frame_set_app_id(s.decorFrame, "jitterstrike");
    if (!resizable) {
        libdecor_frame_unset_capabilities(s.decorFrame, static_cast<libdecor_capabilities>(
                                                       LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    }
    ws_Trace("wayland decoration libdecor");
    return true;
}
#else
bool DecorateOurselves(way_Surface&, const char*, bool)
{
    return false;
}
#endif

} // namespace

void way_SetupFramedToplevel(way_Surface& s, const char* title, bool resizable)
{
    if (!way_g.decorationManager && DecorateOurselves(s, title, resizable)) {
        return;
    }
    way_SetupToplevelSurface(s, title);
    way_AskServerDecoration(s);
}

void way_SetFixedSize(way_Surface& s, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
#ifdef JS_HAVE_LIBDECOR
    if (s.decorFrame) {
        libdecor_frame_set_min_content_size(s.decorFrame, width, height);
        libdecor_frame_set_max_content_size(s.decorFrame, width, height);
        return;
    }
#endif
    if (s.toplevel) {
        xdg_toplevel_set_min_size(s.toplevel, width, height);
        xdg_toplevel_set_max_size(s.toplevel, width, height);
    }
}

void way_MapToplevel(way_Surface& s)
{
#ifdef JS_HAVE_LIBDECOR
    if (s.decorFrame) {
        libdecor_frame_map(s.decorFrame);
        return;
    }
#endif
    if (s.surface) {
        wl_surface_commit(s.surface);
    }
}

void way_Undecorate(way_Surface& s)
{
#ifdef JS_HAVE_LIBDECOR
    if (s.decorFrame) {
        libdecor_frame_unref(s.decorFrame);
        s.decorFrame = nullptr;
    }
#else
    (void)s;
#endif
}

void way_CloseDecor()
{
#ifdef JS_HAVE_LIBDECOR
    if (way_g.decor) {
        libdecor_unref(way_g.decor);
        way_g.decor = nullptr;
    }
#endif
}
