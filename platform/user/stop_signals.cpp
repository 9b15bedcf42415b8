// SIGTERM, SIGINT and SIGHUP close the saver as if it were asked to: the
// handler only notes the request (a flag and a byte down a pipe, both safe
// in a signal handler); the message loop sees it before it waits again
// and closes every window, so WinMain shows the cursor and returns 0.
#include "ws_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t stopRequested = 0;
int wakeFds[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;
    stopRequested = 1;
    if (wakeFds[1] >= 0) {
        const char byte = 1;
        const ssize_t written = write(wakeFds[1], &byte, 1);
        (void)written; // a full pipe already wakes the reader
    }
    errno = saved;
}

} // namespace

void ws_WatchStopSignals()
{
    if (wakeFds[0] < 0 && pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        wakeFds[0] = wakeFds[1] = -1;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait that the signal interrupts returns at once.
    action.sa_flags = 0;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A display server that dies while we write to it must end the program
    // through the connection's own failure (exit code 0), not kill it with
    // SIGPIPE mid-write.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A starter that blocked them must not make the saver unstoppable; one
    // that arrived before we could watch for it is taken now.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool ws_StopPending()
{
    return stopRequested != 0;
}

bool ws_TakeStopRequest()
{
    if (stopRequested == 0) {
        return false;
    }
    stopRequested = 0;
    char bytes[64];
    while (wakeFds[0] >= 0 && read(wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    return true;
}

int ws_StopFd()
{
    return wakeFds[0];
}
