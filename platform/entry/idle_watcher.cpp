// The idle watcher's loop, the same for every display server: wait for
// idle, start the saver, wait for it to end, wait for the user to be back
// (so one idle spell starts one saver), again.
#include "platform/entry/idle_watcher.h"

#include "platform/user/window_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// A saver that gave no sign of life for this long while the user is
// active is taken for hung; it gets SIGTERM, and SIGKILL this long after.
std::uint64_t hungMs = 4000;
std::uint64_t killMs = 2000;

std::uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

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

// One watcher per session where the server has no registration of its own
// to refuse a second one (X11's external saver has): a lock in the user's
// runtime folder named after the session's display. -1: none could be
// made (no runtime folder), which does not stop the watcher; -2: another
// watcher holds it.
int LockSession()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    const char* session = wayland != nullptr && *wayland != '\0' ? wayland : x;
    if (runtime == nullptr || *runtime == '\0' || session == nullptr || *session == '\0') {
        return -1;
    }
    std::string name = session;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = std::string(runtime) + "/jitterstrike-idle-" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? -2 : -1;
    }
    return fd;
}

// The saver's environment: ours, and the write end of a pipe on which it
// shows that it is alive (platform/user/alive.cpp).
std::vector<std::string> SaverEnvironment(int aliveFd)
{
    std::vector<std::string> env;
    const std::string prefix = std::string(ws_kAliveVariable) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            env.push_back(*entry);
        }
    }
    if (aliveFd >= 0) {
        env.push_back(prefix + std::to_string(aliveFd));
    }
    return env;
}

// The saver's process, or -1 with the reason in *error. *aliveFd gets the
// read end of its pipe of signs of life (or -1).
pid_t Start(const std::string& program, const std::vector<std::string>& argv, int* error, int* aliveFd)
{
    int alive[2] = {-1, -1};
    if (pipe2(alive, O_CLOEXEC | O_NONBLOCK) == 0) {
        // The one descriptor the saver inherits; we are single-threaded.
        fcntl(alive[1], F_SETFD, 0);
    } else {
        alive[0] = alive[1] = -1;
    }
    std::vector<std::string> copies = argv;
    std::vector<std::string> env = SaverEnvironment(alive[1]);
    std::vector<char*> pointers, envPointers;
    for (std::string& arg : copies) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    for (std::string& entry : env) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);
    pid_t pid = -1;
    *error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, pointers.data(), envPointers.data());
    if (alive[1] >= 0) {
        close(alive[1]);
    }
    if (*error != 0) {
        if (alive[0] >= 0) {
            close(alive[0]);
        }
        *aliveFd = -1;
        return -1;
    }
    *aliveFd = alive[0];
    return pid;
}

// What the watcher knows of its saver's life: when it last gave a sign,
// and how far ending it has gone.
struct SaverLife {
    pid_t pid = -1;
    std::uint64_t lastSign = 0;
    std::uint64_t termSent = 0;
    bool killed = false;
};

// Ends a saver that has been silent for hungMs while the user is active:
// SIGTERM, and SIGKILL killMs later. Returns how long the wait may sleep
// before it is asked again (-1: until something happens).
int EndIfHung(const ws_IdleSource& source, SaverLife& life)
{
    if (source.userActive == nullptr || life.killed) {
        return -1;
    }
    const std::uint64_t now = NowMs();
    const long pid = static_cast<long>(life.pid);
    if (life.termSent != 0) {
        if (now - life.termSent < killMs) {
            return static_cast<int>(life.termSent + killMs - now);
        }
        ws_Trace("idle: saver %ld still there, killed", pid);
        kill(life.pid, SIGKILL);
        life.killed = true;
        return -1;
    }
    if (now - life.lastSign < hungMs) {
        return static_cast<int>(life.lastSign + hungMs - now);
    }
    if (source.userActive() != 1) {
        return 500; // asked again while it stays silent
    }
    std::fprintf(stderr, "jitterstrike: the saver (process %ld) has given no sign of life for %llu s while the user "
                         "is active: ending it\n",
                 pid, static_cast<unsigned long long>((now - life.lastSign) / 1000u));
    ws_Trace("idle: saver %ld hung, terminated", pid);
    kill(life.pid, SIGTERM);
    life.termSent = now;
    return static_cast<int>(killMs);
}

// Waits for the saver to end (true, with its status) or for a stop signal
// (false; the saver is left running). A process descriptor wakes the wait
// when it ends; where there is none, the wait looks every 50 ms. Its
// signs of life come down aliveFd.
bool WaitForSaver(const ws_IdleSource& source, pid_t pid, int aliveFd, int* status)
{
    const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    SaverLife life;
    life.pid = pid;
    life.lastSign = NowMs();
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
        char signs[64];
        ssize_t got = -1;
        while (aliveFd >= 0 && (got = read(aliveFd, signs, sizeof signs)) > 0) {
            life.lastSign = NowMs();
        }
        if (got == 0) {
            close(aliveFd); // the saver let go of it; judged by the time alone
            aliveFd = -1;
        }
        int timeout = EndIfHung(source, life);
        if (processFd < 0) {
            timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        }
        pollfd fds[3] = {{ws_StopFd(), POLLIN, 0}, {processFd, POLLIN, 0}, {aliveFd, POLLIN, 0}};
        poll(fds, 3, timeout);
    }
    if (processFd >= 0) {
        close(processFd);
    }
    if (aliveFd >= 0) {
        close(aliveFd);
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
        // X11 refuses a second external saver itself; every other source
        // holds the session's lock while it watches (kept to the end).
        int lock = -1;
        if (std::strcmp(source->name, "x11") != 0) {
            lock = LockSession();
            if (lock == -2) {
                std::fprintf(stderr, "jitterstrike: another jitterstrike --idle watches this session already\n");
                return nullptr;
            }
        }
        if (source->open(timeoutSeconds)) {
            return source;
        }
        if (lock >= 0) {
            close(lock);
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

void lx_SetHangLimits(int silentMs, int termMs)
{
    hungMs = static_cast<std::uint64_t>(silentMs);
    killMs = static_cast<std::uint64_t>(termMs);
}

int lx_RunIdleWatcher(const ws_IdleSource& source, const std::string& program, const std::vector<std::string>& argv,
                      const ws_IdleInhibitor* inhibitor)
{
    return lx_RunIdleWatcher(source, [&program] { return program; }, argv, inhibitor);
}

int lx_RunIdleWatcher(const ws_IdleSource& source, const std::function<std::string()>& program,
                      const std::vector<std::string>& argv, const ws_IdleInhibitor* inhibitor)
{
    ws_Trace("idle watcher on %s", source.name);
    int code = 0;
    bool aside = false;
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
        const std::string file = program();
        int error = 0, aliveFd = -1;
        const pid_t pid = Start(file, argv, &error, &aliveFd);
        if (pid > 0) {
            ws_Trace("idle: saver %ld started", static_cast<long>(pid));
            bool lost = false;
            if (aside) {
                aside = false;
                if (source.standAside != nullptr && !source.standAside(false)) {
                    std::fprintf(stderr, "jitterstrike: another client became the X server's screen saver "
                                         "meanwhile: the watcher ends\n");
                    lost = true;
                }
            }
            int status = 0;
            if (!WaitForSaver(source, pid, aliveFd, &status)) {
                ws_Trace("idle: stopped while saver %ld runs", static_cast<long>(pid));
                break;
            }
            ws_Trace("idle: saver %ld ended %d", static_cast<long>(pid),
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            if (lost) {
                code = 1;
                break;
            }
        } else {
            ws_Trace("idle: cannot start %s", file.c_str());
            // Said each time: whoever reads the session's log sees why the
            // screen did not change.
            if (!aside && source.standAside != nullptr) {
                aside = source.standAside(true);
            }
            std::fprintf(stderr, "jitterstrike: cannot start the saver %s: %s%s\n", file.c_str(), std::strerror(error),
                         aside ? "; the server blanks the screen by itself until a saver starts" : "");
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
    return code;
}
