// The idle watcher's loop, the same for every display server: wait for
// idle, start the saver, wait for it to end, wait for the user to be back
// (so one idle spell starts one saver), again.
#include "platform/entry/idle_watcher.h"

#include "platform/user/window_system.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const ws_IdleSource* const kSources[] = {
#ifdef JS_HAVE_WAYLAND
    &ws_waylandIdleSource,
#endif
#ifdef JS_HAVE_SYSTEMD
    // Before the X server's timer: in GNOME's X11 session that timer is off
    // and mutter's IdleMonitor is what knows.
    &ws_gnomeIdleSource,
#endif
#ifdef JS_HAVE_XSS
    &ws_x11IdleSource,
#endif
    nullptr,
};

// Which display server the session has, as the backend choice tells it:
// Wayland only where WAYLAND_DISPLAY names a compositor (an X session
// without it must not reach a default socket that happens to exist).
bool SessionMayHave(const ws_IdleSource& source)
{
    if (std::strcmp(source.name, "wayland") != 0) {
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
}

// The session bus is the desktop's, whichever display backend shows the
// saver; the headless one has no desktop.
bool NamedBackendHas(const char* backend, const ws_IdleSource& source)
{
    if (std::strcmp(source.name, "gnome") == 0) {
        return std::strcmp(backend, "x11") == 0 || std::strcmp(backend, "wayland") == 0;
    }
    return std::strcmp(backend, source.name) == 0;
}

pid_t Start(const std::string& program, const std::vector<std::string>& argv)
{
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& arg : copies) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, pointers.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Waits for the child to end (true, with its status) or for a stop signal
// (false; the child is left running). A process descriptor wakes the wait
// when the child ends; where there is none, the wait looks every 50 ms.
bool WaitForChild(pid_t pid, int* status)
{
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        if (ws_StopPending()) {
            break;
        }
        pollfd fds[2] = {{ws_StopFd(), POLLIN, 0}, {processFd, POLLIN, 0}};
        poll(fds, 2, processFd >= 0 ? -1 : 50);
    }
    if (processFd >= 0) {
        close(processFd);
    }
    return ended;
}

} // namespace

const ws_IdleSource* lx_OpenIdleSource(int timeoutSeconds)
{
    const char* wanted = std::getenv("JITTERSTRIKE_BACKEND");
    for (const ws_IdleSource* source : kSources) {
        if (source == nullptr) {
            break;
        }
        const bool named = wanted != nullptr && *wanted != '\0';
        if (named ? !NamedBackendHas(wanted, *source) : !SessionMayHave(*source)) {
            continue;
        }
        if (source->open(timeoutSeconds)) {
            return source;
        }
    }
    return nullptr;
}

const ws_IdleInhibitor* lx_OpenIdleInhibitor()
{
#ifdef JS_HAVE_SYSTEMD
    if (ws_sessionBusInhibitor.open()) {
        return &ws_sessionBusInhibitor;
    }
#endif
    return nullptr;
}

int lx_RunIdleWatcher(const ws_IdleSource& source, const std::string& program, const std::vector<std::string>& argv,
                      const ws_IdleInhibitor* inhibitor)
{
    ws_Trace("idle watcher on %s", source.name);
    while (source.waitIdle() == 1) {
        if (inhibitor != nullptr && inhibitor->inhibited()) {
            // As the desktop counts it: the idle time starts again when the
            // last inhibition ends.
            ws_Trace("idle: inhibited");
            if (inhibitor->waitUninhibited() != 1) {
                break;
            }
            ws_Trace("idle: inhibition over");
            if (source.restart != nullptr) {
                source.restart();
            } else if (source.waitActive() != 1) {
                break;
            }
            continue;
        }
        const pid_t pid = Start(program, argv);
        if (pid > 0) {
            ws_Trace("idle: saver %ld started", static_cast<long>(pid));
            int status = 0;
            if (!WaitForChild(pid, &status)) {
                ws_Trace("idle: stopped while saver %ld runs", static_cast<long>(pid));
                break;
            }
            ws_Trace("idle: saver %ld ended %d", static_cast<long>(pid),
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        } else {
            ws_Trace("idle: cannot start %s", program.c_str());
        }
        if (source.waitActive() != 1) {
            break;
        }
        ws_Trace("idle: active again");
    }
    source.close();
    if (inhibitor != nullptr) {
        inhibitor->close();
    }
    ws_Trace("idle watcher ends");
    return 0;
}
