// Inhibitions asked for over the session bus, the two ways players and
// browsers ask: org.freedesktop.ScreenSaver's Inhibit/UnInhibit, which the
// watcher serves itself where nobody else owns that name (someone who does
// keeps them), and GNOME's session manager, asked whether anything
// inhibits idleness. The bus is served on a thread of its own, so that
// calls are answered while the watcher waits on its idle source; only the
// watcher's side writes the trace.
#include "platform/backends/dbus/bus.h"
#include "platform/user/idle.h"
#include "platform/user/window_system.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionPath = "/org/gnome/SessionManager";
// GNOME's inhibit flag for "the session must not be marked idle".
constexpr std::uint32_t kInhibitIdle = 8;

struct Inhibitions {
    sd_bus* bus = nullptr;
    sd_bus_slot* slots[5] = {};  // matches and the two object paths
    sd_bus_slot* asking = nullptr;
    bool ownsName = false;
    int wakeFd = -1;     // to the bus thread: a question or the end
    int changedFd = -1;  // from it: the inhibitions changed
    std::thread thread;

    // Shared with the bus thread.
    std::mutex lock;
    std::condition_variable answered;
    std::map<std::uint32_t, std::string> cookies;  // cookie -> the caller's unique name
    std::uint32_t lastCookie = 0;
    bool sessionInhibited = false;
    std::uint64_t questions = 0, answers = 0;
    bool quit = false;
};

Inhibitions* g_inhibitions = nullptr;

void Notify(int fd)
{
    const std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // The counter is full: the reader wakes anyway.
    }
}

void Drain(int fd)
{
    std::uint64_t value = 0;
    if (read(fd, &value, sizeof value) < 0) {
        // Nothing was there.
    }
}

bool InhibitedLocked(const Inhibitions& in)
{
    return !in.cookies.empty() || in.sessionInhibited;
}

// --- org.freedesktop.ScreenSaver, on the bus thread -------------------------

int OnInhibit(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* application = nullptr;
    const char* reason = nullptr;
    const int r = sd_bus_message_read(message, "ss", &application, &reason);
    if (r < 0) {
        return r;
    }
    Inhibitions& in = *g_inhibitions;
    std::uint32_t cookie = 0;
    {
        std::lock_guard<std::mutex> hold(in.lock);
        do {
            cookie = ++in.lastCookie;
        } while (cookie == 0 || in.cookies.count(cookie) != 0);
        in.cookies[cookie] = sd_bus_message_get_sender(message);
    }
    Notify(in.changedFd);
    return sd_bus_reply_method_return(message, "u", cookie);
}

int OnUnInhibit(sd_bus_message* message, void*, sd_bus_error*)
{
    std::uint32_t cookie = 0;
    const int r = sd_bus_message_read(message, "u", &cookie);
    if (r < 0) {
        return r;
    }
    Inhibitions& in = *g_inhibitions;
    {
        std::lock_guard<std::mutex> hold(in.lock);
        in.cookies.erase(cookie);
    }
    Notify(in.changedFd);
    return sd_bus_reply_method_return(message, "");
}

const sd_bus_vtable kScreenSaverVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// --- GNOME's session manager, on the bus thread -----------------------------

int OnSessionAnswer(sd_bus_message* reply, void*, sd_bus_error*)
{
    Inhibitions& in = *g_inhibitions;
    in.asking = sd_bus_slot_unref(in.asking);
    int inhibited = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "b", &inhibited) < 0) {
        inhibited = 0;
    }
    {
        std::lock_guard<std::mutex> hold(in.lock);
        in.sessionInhibited = inhibited != 0;
        in.answers = in.questions;
    }
    in.answered.notify_all();
    Notify(in.changedFd);
    return 0;
}

void AskSession()
{
    Inhibitions& in = *g_inhibitions;
    in.asking = sd_bus_slot_unref(in.asking);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(in.bus, &call, kSessionManager, kSessionPath, kSessionManager,
                                       "IsInhibited") < 0 ||
        sd_bus_message_set_auto_start(call, 0) < 0 || sd_bus_message_append(call, "u", kInhibitIdle) < 0 ||
        sd_bus_call_async(in.bus, &in.asking, call, OnSessionAnswer, nullptr, 0) < 0) {
        // No answer will come: nothing inhibits through it.
        {
            std::lock_guard<std::mutex> hold(in.lock);
            in.sessionInhibited = false;
            in.answers = in.questions;
        }
        in.answered.notify_all();
    }
    sd_bus_message_unref(call);
}

int OnInhibitorChanged(sd_bus_message*, void*, sd_bus_error*)
{
    AskSession();
    return 0;
}

// A caller that leaves the bus takes its inhibitions with it; the session
// manager going away takes its own.
int OnOwnerChanged(sd_bus_message* message, void*, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) {
        return 0;
    }
    Inhibitions& in = *g_inhibitions;
    if (std::strcmp(name, kSessionManager) == 0) {
        AskSession();
        return 0;
    }
    if (*after != '\0' || name[0] != ':') {
        return 0;
    }
    bool released = false;
    {
        std::lock_guard<std::mutex> hold(in.lock);
        for (auto it = in.cookies.begin(); it != in.cookies.end();) {
            if (it->second == name) {
                it = in.cookies.erase(it);
                released = true;
            } else {
                ++it;
            }
        }
    }
    if (released) {
        Notify(in.changedFd);
    }
    return 0;
}

void Serve()
{
    Inhibitions& in = *g_inhibitions;
    std::uint64_t asked = 0;
    bool connected = true;
    for (;;) {
        std::uint64_t question = 0;
        {
            std::lock_guard<std::mutex> hold(in.lock);
            if (in.quit) {
                return;
            }
            question = in.questions;
        }
        if (question != asked) {
            asked = question;
            AskSession();
        }
        if (connected && !dbus_Wait(in.bus, in.wakeFd, false)) {
            // The bus is gone, and every inhibition with it; questions are
            // answered with that from now on.
            connected = false;
        }
        if (!connected) {
            {
                std::lock_guard<std::mutex> hold(in.lock);
                in.cookies.clear();
                in.sessionInhibited = false;
                in.answers = in.questions;
            }
            in.answered.notify_all();
            Notify(in.changedFd);
            pollfd wake = {in.wakeFd, POLLIN, 0};
            poll(&wake, 1, -1);
        }
        Drain(in.wakeFd);
    }
}

// --- the watcher's side -----------------------------------------------------

void Close()
{
    Inhibitions* in = g_inhibitions;
    if (in == nullptr) {
        return;
    }
    if (in->thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(in->lock);
            in->quit = true;
        }
        Notify(in->wakeFd);
        in->thread.join();
    }
    in->asking = sd_bus_slot_unref(in->asking);
    for (sd_bus_slot*& slot : in->slots) {
        slot = sd_bus_slot_unref(slot);
    }
    if (in->ownsName) {
        sd_bus_release_name(in->bus, kScreenSaver);
    }
    sd_bus_flush_close_unref(in->bus);
    if (in->wakeFd >= 0) close(in->wakeFd);
    if (in->changedFd >= 0) close(in->changedFd);
    delete in;
    g_inhibitions = nullptr;
}

bool Open()
{
    Close();
    sd_bus* bus = dbus_OpenSession();
    if (bus == nullptr) {
        return false;
    }
    g_inhibitions = new Inhibitions;
    Inhibitions& in = *g_inhibitions;
    in.bus = bus;
    in.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    in.changedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const char* driver = "org.freedesktop.DBus";
    if (in.wakeFd < 0 || in.changedFd < 0 ||
        sd_bus_match_signal(bus, &in.slots[0], driver, "/org/freedesktop/DBus", driver, "NameOwnerChanged",
                            OnOwnerChanged, nullptr) < 0 ||
        // Signals come from the session manager's unique name, which sd-bus
        // cannot match with the well-known one.
        sd_bus_match_signal(bus, &in.slots[1], nullptr, kSessionPath, kSessionManager, "InhibitorAdded",
                            OnInhibitorChanged, nullptr) < 0 ||
        sd_bus_match_signal(bus, &in.slots[2], nullptr, kSessionPath, kSessionManager, "InhibitorRemoved",
                            OnInhibitorChanged, nullptr) < 0) {
        Close();
        return false;
    }
    // Applications ask on either path. Served only with the name: where
    // another program owns it, the inhibitions are its business.
    if (sd_bus_add_object_vtable(bus, &in.slots[3], "/org/freedesktop/ScreenSaver", kScreenSaver,
                                 kScreenSaverVtable, nullptr) >= 0 &&
        sd_bus_add_object_vtable(bus, &in.slots[4], "/ScreenSaver", kScreenSaver, kScreenSaverVtable, nullptr) >= 0) {
        in.ownsName = sd_bus_request_name(bus, kScreenSaver, 0) >= 0;
    }
    if (!in.ownsName) {
        in.slots[3] = sd_bus_slot_unref(in.slots[3]);
        in.slots[4] = sd_bus_slot_unref(in.slots[4]);
    }
    ws_Trace("idle inhibitions on the session bus, %s", in.ownsName ? "serving org.freedesktop.ScreenSaver"
                                                                     : "org.freedesktop.ScreenSaver is someone else's");
    in.questions = 1;
    in.thread = std::thread(Serve);
    return true;
}

bool Inhibited()
{
    Inhibitions* in = g_inhibitions;
    if (in == nullptr) {
        return false;
    }
    // The session manager is asked now, and given a moment to answer.
    std::unique_lock<std::mutex> hold(in->lock);
    const std::uint64_t question = ++in->questions;
    Notify(in->wakeFd);
    in->answered.wait_for(hold, std::chrono::seconds(2), [&] { return in->answers >= question; });
    return InhibitedLocked(*in);
}

int WaitUninhibited()
{
    Inhibitions* in = g_inhibitions;
    if (in == nullptr) {
        return 1;
    }
    for (;;) {
        if (ws_StopPending()) {
            return 0;
        }
        std::size_t held = 0;
        bool session = false;
        {
            std::lock_guard<std::mutex> hold(in->lock);
            held = in->cookies.size();
            session = in->sessionInhibited;
        }
        if (held == 0 && !session) {
            return 1;
        }
        ws_Trace("idle: inhibited by %zu caller(s) of %s%s", held, kScreenSaver,
                 session ? " and the session manager" : "");
        pollfd fds[2] = {{in->changedFd, POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
        poll(fds, 2, -1);
        Drain(in->changedFd);
    }
}

} // namespace

const ws_IdleInhibitor ws_sessionBusInhibitor = {"session bus", Open, Inhibited, WaitUninhibited, Close};
