// The Wayland backend's connection: the globals, the clock, waiting for the
// compositor, and what happens when it fails or goes away.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"
#include "platform/user/window_system.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// Keeps the state that the Wayland backend's code shares and runs the connection through it.
// WayOpen connects and binds the globals; WayWaitEvent then commits what was drawn, flushes, hands
// out queued events, runs key repeats and sleeps in way_DispatchWait, where listeners add to the
// queue. When a flush, roundtrip or dispatch fails, way_ConnectionFailed sets gone and leaves
// CloseAll as the only queued event. The display pointer stays set after such a failure, so
// WayClose must still run before WayOpen can connect again.
way_State way_g;

namespace {

// Kept outside way_g so that the resets in WayOpen and WayClose do not clear it. The first failure
// of the process sets it, printed or not, and later ones stay silent.
bool g_failureReported = false;

// A client that leaves pings unanswered is taken for hung. The serial must go back unchanged, and
// the answer leaves with the next flush.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

// Runs once for each global, in whatever order the compositor announces them. Binding above the
// offered version is a protocol error, hence the std::min: with 4 as the limit, an offer of 6
// binds 4 and an offer of 3 binds 3.
void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        way_g.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (is(wl_shm_interface)) {
        way_g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(xdg_wm_base_interface)) {
        way_g.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(way_g.wmBase, &kWmBaseListener, nullptr);
    } else if (is(wp_viewporter_interface)) {
        way_g.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (is(kde_primary_output_v1_interface)) {
        way_BindPrimaryOutput(name, version);
    } else if (is(kde_output_order_v1_interface)) {
        way_BindOutputOrder(name);
    } else if (is(zxdg_decoration_manager_v1_interface)) {
        way_g.decorationManager = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (is(zxdg_output_manager_v1_interface)) {
        way_g.outputManager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        // Outputs may have been announced before this manager, so they are looked at again once it
        // is set.
        way_BindXdgOutputs();
    } else if (is(zwlr_layer_shell_v1_interface)) {
        way_g.layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
    } else if (is(xdg_activation_v1_interface)) {
        way_g.activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    } else if (is(wl_output_interface)) {
        way_BindOutput(name, version);
    } else if (is(wl_seat_interface)) {
        way_BindSeat(name, version);
    }
}

// A removal carries only the global's number, not its interface, so it is tried against the
// outputs and the seat alike.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t name)
{
    way_ForgetOutput(name);
    if (way_g.seat.seat && way_g.seat.name == name) {
        way_DestroySeat();
    }
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

// Deadlines and key repeats both count on this clock, which setting the wall clock does not move.
// For example, 12 s and 345678901 ns give 12345.
std::uint64_t way_MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

ws_Event way_Blank(ws_Event::Kind kind, HWND hwnd)
{
    ws_Event e{};
    e.kind = kind;
    e.window = hwnd;
    return e;
}

void way_Push(const ws_Event& e)
{
    way_g.events.push_back(e);
}

void way_ConnectionFailed()
{
    if (way_g.gone) {
        return;
    }
    // Set before the dispatch below, since handlers run there may reach way_Flush or this function
    // again, and both return at once when gone is set.
    way_g.gone = true;
    int code = way_g.display ? wl_display_get_error(way_g.display) : 0;
    if (code == 0 && way_g.display) {
        // A write that met a closed socket comes before the read of what the
        // compositor said last: its error, when it closed us for one.
        pollfd fd{wl_display_get_fd(way_g.display), POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            wl_display_dispatch(way_g.display);
        }
        code = wl_display_get_error(way_g.display);
    }
    // EPROTO is the code libwayland gives for a protocol error; only then are there an interface
    // and object id to ask for.
    if (code == EPROTO && !g_failureReported) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t error = wl_display_get_protocol_error(way_g.display, &interface, &id);
        std::fprintf(stderr, "jitterstrike: Wayland protocol error %u on %s@%u\n", error,
                     interface ? interface->name : "?", id);
    }
    // The compositor gone is how a Wayland session ends; nothing to report.
    g_failureReported = true;
    // Also drops what the handlers queued during the last dispatch, so CloseAll is the next event
    // the caller gets.
    way_g.events.clear();
    way_Push(way_Blank(ws_Event::CloseAll, nullptr));
}

void way_Flush()
{
    if (way_g.gone || !way_g.display) {
        return;
    }
    while (wl_display_flush(way_g.display) < 0) {
        if (errno == EAGAIN) {
            // The socket is full: wait until the compositor reads.
            pollfd fd{wl_display_get_fd(way_g.display), POLLOUT, 0};
            // A full second without room in the socket counts as a lost compositor.
            if (poll(&fd, 1, 1000) <= 0 || (fd.revents & (POLLERR | POLLHUP))) {
                way_ConnectionFailed();
                return;
            }
            continue;
        }
        way_ConnectionFailed();
        return;
    }
}

void way_Roundtrip()
{
    if (!way_g.gone && wl_display_roundtrip(way_g.display) < 0) {
        way_ConnectionFailed();
    }
}

// Sleeps until the compositor sends something, a stop arrives or timeoutMs passes; -1 sets no
// limit. A timeout returns true. False means either a stop or a failure, and the caller tells them
// apart by gone.
bool way_DispatchWait(int timeoutMs)
{
    if (way_g.gone) {
        return false;
    }
    wl_display* d = way_g.display;
    // The read cannot be prepared while undispatched events wait in the queue, so they are run
    // first. Once prepared, it must be ended by either reading or cancelling.
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) {
            way_ConnectionFailed();
            return false;
        }
    }
    way_Flush();
    if (way_g.gone) {
        wl_display_cancel_read(d);
        return false;
    }
    pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
    // Without a stop descriptor only the first entry is polled, and the return below then ignores
    // the second.
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeoutMs);
    // Errors and hangups go to the read too, which is what reports the failure.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(d) < 0) {
            way_ConnectionFailed();
            return false;
        }
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0) {
        way_ConnectionFailed();
        return false;
    }
    return !(count == 2 && (fds[1].revents & POLLIN)) && !ws_StopPending();
}

// Needs the compositor, wl_shm and xdg_wm_base; the other globals are optional and may stay null.
bool WayOpen()
{
    if (way_g.display) {
        return true;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return false;
    }
    way_g = way_State{};
    way_g.display = display;
    way_g.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    way_g.registry = wl_display_get_registry(display);
    wl_registry_add_listener(way_g.registry, &kRegistryListener, nullptr);
    // The globals, then what the outputs and the seat tell about themselves.
    way_Roundtrip();
    way_Roundtrip();
    if (way_g.gone || !way_g.compositor || !way_g.shm || !way_g.wmBase) {
        // Not a desktop compositor we can show windows on.
        way_g.gone = true;
        WayClose();
        return false;
    }
    if (!way_g.primaryOutput && !way_g.outputOrder) {
        way_AskMutterPrimary();
    }
    // The roundtrips above may have set this while the outputs were first described, which is no
    // change to report.
    way_g.outputsChanged = false;
    return true;
}

// Goes from dependents to what they rest on: windows before the shell globals, the registry and
// display last. Destroying xdg_wm_base while its surfaces live is a protocol error.
void WayClose()
{
    if (!way_g.display) {
        return;
    }
    way_DestroyWindows();
    way_CloseDecor();
    way_DestroySeat();
    way_DestroyOutputs();
    if (way_g.activationToken) {
        xdg_activation_token_v1_destroy(way_g.activationToken);
    }
    if (way_g.activation) {
        xdg_activation_v1_destroy(way_g.activation);
    }
    if (way_g.layerShell) {
        // Older versions have no destroy request to send, so there only the client's proxy is
        // freed.
        if (zwlr_layer_shell_v1_get_version(way_g.layerShell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(way_g.layerShell);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(way_g.layerShell));
        }
    }
    way_DestroyPrimaryOutput();
    if (way_g.decorationManager) {
        zxdg_decoration_manager_v1_destroy(way_g.decorationManager);
    }
    if (way_g.outputManager) {
        zxdg_output_manager_v1_destroy(way_g.outputManager);
    }
    if (way_g.viewporter) {
        wp_viewporter_destroy(way_g.viewporter);
    }
    if (way_g.wmBase) {
        xdg_wm_base_destroy(way_g.wmBase);
    }
    if (way_g.shm) {
        wl_shm_destroy(way_g.shm);
    }
    if (way_g.compositor) {
        wl_compositor_destroy(way_g.compositor);
    }
    if (way_g.registry) {
        wl_registry_destroy(way_g.registry);
    }
    way_Flush();
    wl_display_disconnect(way_g.display);
    if (way_g.xkb) {
        xkb_context_unref(way_g.xkb);
    }
    way_g = way_State{};
}

std::uint64_t WayNow()
{
    return way_MonotonicMs();
}

// The deadline is in way_MonotonicMs time, with UINT64_MAX for none. On false, out is left
// untouched.
bool WayWaitEvent(std::uint64_t deadline, ws_Event* out)
{
    if (!way_g.display) {
        return false;
    }
    for (;;) {
        way_RepaintRefused();
        // What was drawn since the last wait goes to the screen now, one
        // commit per frame however many drawing calls made it.
        for (auto& w : way_g.windows) {
            if (way_Surface* s = way_SurfaceOf(*w)) {
                way_CommitFrame(*s);
            }
        }
        for (auto& h : way_g.hosts) {
            way_CommitFrame(h->surface);
        }
        if (way_g.outputsChanged) {
            way_g.outputsChanged = false;
            way_Push(way_Blank(ws_Event::DisplayChanged, nullptr));
        }
        way_Flush();
        if (!way_g.events.empty()) {
            *out = way_g.events.front();
            way_g.events.pop_front();
            return true;
        }
        const std::uint64_t now = way_MonotonicMs();
        way_RunRepeats(now);
        // A repeat was just queued; going round again commits and flushes before handing it out.
        if (!way_g.events.empty()) {
            continue;
        }
        // Nothing more comes from a dead connection: only a deadline is left to wait for.
        if (now >= deadline || (way_g.gone && deadline == UINT64_MAX)) {
            return false;
        }
        // With now 1000, deadline 5000 and a repeat due at 1033, the timeout is 33. A moment
        // already past gives 0, and -1 remains when there is neither deadline nor repeat.
        const std::uint64_t until = std::min(deadline, way_RepeatDue());
        int timeout = -1;
        if (until != UINT64_MAX) {
            timeout = static_cast<int>(std::min<std::uint64_t>(until > now ? until - now : 0, INT_MAX));
        }
        // The timeout cannot be -1 here, because a dead connection without a deadline returned
        // above. For example, 1500 ms becomes 1 s and 500000000 ns.
        if (way_g.gone) {
            struct timespec ts{timeout / 1000, (timeout % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
            continue;
        }
        // After a failure the loop goes on, to deliver the queued CloseAll. Events that came along
        // with a stop are also delivered first.
        if (!way_DispatchWait(timeout) && !way_g.gone && way_g.events.empty()) {
            // A stop signal: the window system looks at it before waiting again.
            return false;
        }
    }
}
