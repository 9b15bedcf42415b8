// jitterstrike --idle: stays in the background of a session and starts the
// saver (this program with /s, as a child, never two at once) each time the
// session's idle source says the seat has been idle for the timeout.
#include "platform/user/idle.h"
#include "platform/user/window_system.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

// The saver as a child: no shell, the arguments as a vector. Waits for it;
// a stop signal leaves it running, to close on input as usual.
void RunSaver()
{
    char program[] = "/proc/self/exe";
    char name[] = "jitterstrike";
    char saver[] = "/s";
    char* args[] = {name, saver, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "jitterstrike: cannot start the saver\n");
        return;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        if (ws_StopPending()) {
            return;
        }
    }
}

const ws_IdleSource* OpenSource(int timeoutSeconds)
{
#ifdef JS_HAVE_WAYLAND
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0' && ws_waylandIdleSource.open(timeoutSeconds)) {
        return &ws_waylandIdleSource;
    }
#else
    (void)timeoutSeconds;
#endif
    return nullptr;
}

} // namespace

int ws_RunIdleWatcher(int timeoutSeconds)
{
    ws_WatchStopSignals();
    const ws_IdleSource* source = OpenSource(timeoutSeconds);
    if (source == nullptr) {
        std::fprintf(stderr, "jitterstrike: this session tells no idle time (the compositor offers neither "
                             "ext_idle_notifier_v1 nor org_kde_kwin_idle)\n");
        return 1;
    }
    while (!ws_StopPending() && source->waitIdle() == 1) {
        RunSaver();
        if (ws_StopPending() || source->waitActive() != 1) {
            break;
        }
    }
    source->close();
    return 0;
}
