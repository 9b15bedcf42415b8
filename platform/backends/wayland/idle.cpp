// When a Wayland seat goes idle: ext-idle-notify where the compositor offers
// it, else KDE's older idle protocol. A connection of its own, so a watcher
// needs no windows. The saver it starts holds no idle inhibitor: the
// desktop's own blanking and locking go on while it shows.
#include "platform/user/idle.h"
#include "platform/user/window_system.h"

#include <wayland-client.h>

#include "ext-idle-notify-v1-client.h"
#include "idle-client.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Compositors have no idle time of their own to ask for.
constexpr int kDefaultTimeoutSeconds = 300;

struct Idle {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* kde = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    bool idle = false;
    // A resumption since idleness was last reported: the watcher may be
    // busy with the saver while the seat resumes and goes idle again.
    bool resumed = false;
    std::uint32_t timeoutMs = 0;
};

Idle g_idle;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        g_idle.notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        g_idle.kde = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g_idle.seat) {
        g_idle.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void Became(bool idle)
{
    g_idle.idle = idle;
    if (!idle) {
        g_idle.resumed = true;
    }
}

void OnIdled(void*, ext_idle_notification_v1*)
{
    Became(true);
}

void OnResumed(void*, ext_idle_notification_v1*)
{
    Became(false);
}

const ext_idle_notification_v1_listener kNotificationListener = {OnIdled, OnResumed};

void OnKdeIdle(void*, org_kde_kwin_idle_timeout*)
{
    Became(true);
}

void OnKdeResumed(void*, org_kde_kwin_idle_timeout*)
{
    Became(false);
}

const org_kde_kwin_idle_timeout_listener kKdeListener = {OnKdeIdle, OnKdeResumed};

// A fresh timer, counting idle time from now.
void Renew()
{
    if (g_idle.notification) {
        ext_idle_notification_v1_destroy(g_idle.notification);
        g_idle.notification = nullptr;
    }
    if (g_idle.kdeTimeout) {
        org_kde_kwin_idle_timeout_release(g_idle.kdeTimeout);
        g_idle.kdeTimeout = nullptr;
    }
    g_idle.idle = false;
    g_idle.resumed = false;
    if (g_idle.notifier) {
        g_idle.notification = ext_idle_notifier_v1_get_idle_notification(g_idle.notifier, g_idle.timeoutMs, g_idle.seat);
        ext_idle_notification_v1_add_listener(g_idle.notification, &kNotificationListener, nullptr);
    } else {
        g_idle.kdeTimeout = org_kde_kwin_idle_get_idle_timeout(g_idle.kde, g_idle.seat, g_idle.timeoutMs);
        org_kde_kwin_idle_timeout_add_listener(g_idle.kdeTimeout, &kKdeListener, nullptr);
    }
}

void Close()
{
    if (!g_idle.display) {
        return;
    }
    if (g_idle.notification) {
        ext_idle_notification_v1_destroy(g_idle.notification);
    }
    if (g_idle.kdeTimeout) {
        org_kde_kwin_idle_timeout_release(g_idle.kdeTimeout);
    }
    if (g_idle.notifier) {
        ext_idle_notifier_v1_destroy(g_idle.notifier);
    }
    if (g_idle.kde) {
        org_kde_kwin_idle_destroy(g_idle.kde);
    }
    if (g_idle.seat) {
        wl_seat_destroy(g_idle.seat);
    }
    if (g_idle.registry) {
        wl_registry_destroy(g_idle.registry);
    }
    wl_display_flush(g_idle.display);
    wl_display_disconnect(g_idle.display);
    g_idle = Idle{};
}

bool Open(int timeoutSeconds)
{
    Close();
    g_idle.display = wl_display_connect(nullptr);
    if (!g_idle.display) {
        return false;
    }
    g_idle.registry = wl_display_get_registry(g_idle.display);
    wl_registry_add_listener(g_idle.registry, &kRegistryListener, nullptr);
    if (wl_display_roundtrip(g_idle.display) < 0 || !g_idle.seat || (!g_idle.notifier && !g_idle.kde)) {
        Close();
        return false;
    }
    const int seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds;
    g_idle.timeoutMs = static_cast<std::uint32_t>(std::min(seconds, 4000000)) * 1000u;
    Renew();
    if (wl_display_roundtrip(g_idle.display) < 0) {
        Close();
        return false;
    }
    return true;
}

// Waits until the seat is idle (idle), or until it has resumed since
// idleness was last reported (!idle); 0 on a stop signal or when the
// compositor went away.
int WaitFor(bool idle)
{
    wl_display* d = g_idle.display;
    if (!d) {
        return 0;
    }
    for (;;) {
        if (wl_display_dispatch_pending(d) < 0) {
            return 0;
        }
        if (idle && g_idle.idle) {
            g_idle.resumed = false;
            return 1;
        }
        if (!idle && (g_idle.resumed || !g_idle.idle)) {
            return 1;
        }
        if (ws_StopPending()) {
            return 0;
        }
        while (wl_display_prepare_read(d) != 0) {
            if (wl_display_dispatch_pending(d) < 0) {
                return 0;
            }
        }
        if (wl_display_flush(d) < 0) {
            wl_display_cancel_read(d);
            return 0;
        }
        pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        const int ready = poll(fds, count, -1);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(d) < 0) {
                return 0;
            }
        } else {
            wl_display_cancel_read(d);
        }
    }
}

int WaitIdle()
{
    return WaitFor(true);
}

// The input that ended the saver was a resumption the compositor told us
// of. A saver that ended without input (a signal) leaves the seat idle, and
// the same idle spell starts no second saver.
int WaitActive()
{
    return WaitFor(false);
}

void Restart()
{
    if (g_idle.display) {
        Renew();
        wl_display_flush(g_idle.display);
    }
}

// Whether the seat has resumed since it was last reported idle, from the
// events that came so far, without waiting for more.
int UserActive()
{
    wl_display* d = g_idle.display;
    if (!d) {
        return -1;
    }
    if (wl_display_prepare_read(d) == 0) {
        pollfd fd = {wl_display_get_fd(d), POLLIN, 0};
        if (wl_display_flush(d) >= 0 && poll(&fd, 1, 0) > 0) {
            if (wl_display_read_events(d) < 0) {
                return -1;
            }
        } else {
            wl_display_cancel_read(d);
        }
    }
    if (wl_display_dispatch_pending(d) < 0) {
        return -1;
    }
    return g_idle.resumed || !g_idle.idle ? 1 : 0;
}

} // namespace

// The compositor's own blanking never waits for us: nothing to stand aside from.
const ws_IdleSource ws_waylandIdleSource = {"wayland", Open, WaitIdle, WaitActive, Close, Restart, UserActive, nullptr};
