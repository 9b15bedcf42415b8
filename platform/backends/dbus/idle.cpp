// GNOME's idle time as an idle source: mutter's IdleMonitor on the session
// bus. mutter offers no Wayland idle protocol, and GNOME turns the X
// server's own saver timer off, so in GNOME's sessions of either kind this
// is what knows when the user left. An idle watch fires when the user has
// been idle that long; a user-active watch fires once, on the next input.
#include "platform/backends/dbus/bus.h"
#include "platform/user/idle.h"
#include "platform/user/window_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kInterface = "org.gnome.Mutter.IdleMonitor";

// GNOME keeps its idle delay in its settings, not on the bus.
constexpr int kDefaultTimeoutSeconds = 300;

struct Monitor {
    sd_bus* bus = nullptr;
    sd_bus_slot* fired = nullptr;
    sd_bus_slot* owner = nullptr;
    std::uint64_t timeoutMs = 0;
    // Idle time already counted when an inhibition ended: the next idle
    // spell is that much longer, so it counts from then (0 otherwise).
    std::uint64_t extraMs = 0;
    std::uint32_t idleWatch = 0;
    std::uint32_t activeWatch = 0;
    bool idleFired = false;
    bool activeFired = false;
    bool gone = false;
};

Monitor g_monitor;

int OnWatchFired(sd_bus_message* message, void*, sd_bus_error*)
{
    std::uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) < 0 || id == 0) {
        return 0;
    }
    if (id == g_monitor.idleWatch) {
        g_monitor.idleFired = true;
    } else if (id == g_monitor.activeWatch) {
        // User-active watches fire once and are gone.
        g_monitor.activeWatch = 0;
        g_monitor.activeFired = true;
    }
    return 0;
}

int OnOwnerChanged(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && std::strcmp(name, kService) == 0 &&
        *after == '\0') {
        g_monitor.gone = true;
    }
    return 0;
}

std::uint32_t AddWatch(const char* member, const char* types, std::uint64_t intervalMs)
{
    sd_bus_message* reply = nullptr;
    std::uint32_t id = 0;
    const int r = types != nullptr
                      ? dbus_Call(g_monitor.bus, kService, kPath, kInterface, member, &reply, types, intervalMs)
                      : dbus_Call(g_monitor.bus, kService, kPath, kInterface, member, &reply, nullptr);
    if (r < 0 || sd_bus_message_read(reply, "u", &id) < 0) {
        id = 0;
    }
    sd_bus_message_unref(reply);
    return id;
}

void RemoveWatch(std::uint32_t* id)
{
    if (*id != 0 && g_monitor.bus != nullptr) {
        dbus_Call(g_monitor.bus, kService, kPath, kInterface, "RemoveWatch", nullptr, "u", *id);
    }
    *id = 0;
}

// Milliseconds since the last input; false when mutter does not answer.
bool IdleTime(std::uint64_t* ms)
{
    sd_bus_message* reply = nullptr;
    const bool ok = dbus_Call(g_monitor.bus, kService, kPath, kInterface, "GetIdletime", &reply, nullptr) >= 0 &&
                    sd_bus_message_read(reply, "t", ms) >= 0;
    sd_bus_message_unref(reply);
    return ok;
}

// A user-active watch from now, unless one is pending: it tells of any
// input since it was asked for.
bool WatchForInput()
{
    if (g_monitor.activeWatch == 0 && !g_monitor.activeFired) {
        g_monitor.activeWatch = AddWatch("AddUserActiveWatch", nullptr, 0);
        if (g_monitor.activeWatch == 0) {
            return false;
        }
    }
    return true;
}

void Close()
{
    if (g_monitor.bus == nullptr) {
        return;
    }
    RemoveWatch(&g_monitor.idleWatch);
    RemoveWatch(&g_monitor.activeWatch);
    sd_bus_slot_unref(g_monitor.fired);
    sd_bus_slot_unref(g_monitor.owner);
    sd_bus_flush_close_unref(g_monitor.bus);
    g_monitor = Monitor{};
}

bool Open(int timeoutSeconds)
{
    Close();
    g_monitor.bus = dbus_OpenSession();
    if (g_monitor.bus == nullptr) {
        return false;
    }
    const int seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds;
    g_monitor.timeoutMs = static_cast<std::uint64_t>(seconds) * 1000u;
    std::uint64_t ms = 0;
    // Signals come from mutter's unique name, which sd-bus cannot match with
    // the well-known one: the path and interface are mutter's alone.
    if (sd_bus_match_signal(g_monitor.bus, &g_monitor.fired, nullptr, kPath, kInterface, "WatchFired",
                            OnWatchFired, nullptr) < 0 ||
        sd_bus_match_signal(g_monitor.bus, &g_monitor.owner, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged, nullptr) < 0 ||
        !dbus_HasOwner(g_monitor.bus, kService) || !IdleTime(&ms)) {
        Close();
        return false;
    }
    ws_Trace("idle gnome timeout=%d", seconds);
    return true;
}

// Blocks until done() holds (1), a stop signal (0) or mutter or the bus
// going away (0).
template <typename Done>
int WaitUntil(Done done)
{
    for (;;) {
        if (g_monitor.gone) {
            return 0;
        }
        if (done()) {
            return 1;
        }
        if (ws_StopPending() || !dbus_Wait(g_monitor.bus, -1, true)) {
            return 0;
        }
    }
}

// An idle watch counts from the last input; a user-active watch asked for
// first catches input that comes while it is being set up, and any input
// starts the count again with the plain idle time.
int WaitIdle()
{
    if (g_monitor.bus == nullptr) {
        return 0;
    }
    for (;;) {
        if (!WatchForInput()) {
            return 0;
        }
        if (g_monitor.activeFired) {
            g_monitor.activeFired = false;
            g_monitor.extraMs = 0;
            continue;
        }
        const std::uint64_t interval = g_monitor.extraMs + g_monitor.timeoutMs;
        g_monitor.idleFired = false;
        g_monitor.idleWatch = AddWatch("AddIdleWatch", "t", interval);
        std::uint64_t ms = 0;
        if (g_monitor.idleWatch == 0 || !IdleTime(&ms)) {
            return 0;
        }
        // A watch fires as the idle time passes its interval, never for an
        // idle time already past it.
        if (ms >= interval) {
            g_monitor.idleFired = true;
        }
        const int result = WaitUntil([] { return g_monitor.idleFired || g_monitor.activeFired; });
        RemoveWatch(&g_monitor.idleWatch);
        if (result != 1) {
            return 0;
        }
        if (g_monitor.idleFired && !g_monitor.activeFired) {
            g_monitor.extraMs = 0;
            return 1;
        }
    }
}

// Any input since the session went idle (the key that closed the saver)
// counts; the user-active watch asked for before it went idle holds it.
int WaitActive()
{
    if (g_monitor.bus == nullptr || !WatchForInput()) {
        return 0;
    }
    const int result = WaitUntil([] { return g_monitor.activeFired; });
    g_monitor.activeFired = false;
    return result;
}

// The session stays idle, counted from now.
void Restart()
{
    std::uint64_t ms = 0;
    if (g_monitor.bus != nullptr && IdleTime(&ms)) {
        g_monitor.extraMs = ms;
    }
}

// Active while the last input is more recent than the idle time, as the
// X server's saver state tells it there.
int UserActive()
{
    std::uint64_t ms = 0;
    if (g_monitor.bus == nullptr || !IdleTime(&ms)) {
        return -1;
    }
    return ms < g_monitor.timeoutMs ? 1 : 0;
}

} // namespace

const ws_IdleSource ws_gnomeIdleSource = {
    .name = "gnome",
    .open = Open,
    .waitIdle = WaitIdle,
    .waitActive = WaitActive,
    .close = Close,
    .restart = Restart,
    .userActive = UserActive,
    .standAside = nullptr,
};
