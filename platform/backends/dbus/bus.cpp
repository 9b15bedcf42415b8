/*
 * Wraps sd-bus for a caller that sleeps in poll between checks of its own flags. dbus_Wait runs
 * the match callbacks and returns so the caller can test what they changed, while dbus_Call sends
 * a request and blocks for its answer. Failures come back as null, false or a negative code, and
 * the caller owns the connection and the replies.
 */
#include "platform/backends/dbus/bus.h"

#include "platform/user/window_system.h"

#include <poll.h>

#include <cstdarg>
#include <cstdint>
#include <ctime>

sd_bus* dbus_OpenSession()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    return bus;
}

bool dbus_HasOwner(sd_bus* bus, const char* name)
{
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (dbus_Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                  &reply, "s", name) < 0 ||
        sd_bus_message_read(reply, "b", &has) < 0) {
        has = 0;
    }
    // Unreferencing null does nothing, so a failed call needs no separate path.
    sd_bus_message_unref(reply);
    return has != 0;
}

bool dbus_Wait(sd_bus* bus, int extraFd, bool watchStop)
{
    // What came in is handled first, and the caller looks at it before any
    // wait.
    bool handled = false;
    for (;;) {
        // Each call handles at most one message, so the loop runs until 0 says the queue is empty.
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        if (processed == 0) {
            break;
        }
        handled = true;
    }
    if (handled || (watchStop && ws_StopPending())) {
        return true;
    }
    const int events = sd_bus_get_events(bus);
    if (events < 0) {
        return false;
    }
    // The bus's own deadline (a call's reply), in the monotonic clock.
    std::uint64_t until = UINT64_MAX;
    sd_bus_get_timeout(bus, &until);
    int timeoutMs = -1;
    if (until != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
        // Rounded up so poll does not wake before the deadline: 1500 µs left gives (1500 + 999) /
        // 1000 = 2 ms.
        timeoutMs = until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
    }
    // poll skips entries with a negative descriptor, which is how unused sources drop out.
    pollfd fds[3] = {{sd_bus_get_fd(bus), static_cast<short>(events), 0}, {watchStop ? ws_StopFd() : -1, POLLIN, 0}, {extraFd, POLLIN, 0}};
    poll(fds, 3, timeoutMs);
    return true;
}

int dbus_Call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
              sd_bus_message** reply, const char* types, ...)
{
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, destination, path, interface, member);
    if (r >= 0) {
        r = sd_bus_message_set_auto_start(call, 0);
    }
    if (r >= 0 && types != nullptr) {
        va_list args;
        va_start(args, types);
        r = sd_bus_message_appendv(call, types, args);
        va_end(args);
    }
    if (r >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // A timeout of 0 selects sd-bus's default.
        r = sd_bus_call(bus, call, 0, &error, reply);
        sd_bus_error_free(&error);
    }
    sd_bus_message_unref(call);
    return r;
}
