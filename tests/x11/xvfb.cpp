/*
 * Starts a child X server, reads its display number from a pipe and points DISPLAY at it until
 * Stop() puts the old value back. Construction reports no error; on failure running() stays false.
 * DISPLAY is process-wide, so overlapping objects must stop in reverse order of creation.
 */
#ifdef JS_HAVE_X11
#include "xvfb.h"

#include "tests/support/child_process.h"

#include <poll.h>

Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& extra)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                      "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    const int pid = SpawnChild(args, "", fds[1]);
    // With the parent's write end closed, read() returns 0 if the child dies, instead of waiting
    // out the poll.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        Stop();
        return;
    }
    display_ = ":" + number;
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    // Copied before setenv(), which may invalidate the pointer from getenv().
    previousDisplay_ = old ? old : "";
    setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb()
{
    Stop();
}

void Xvfb::Stop()
{
    StopChild(pid_);
    pid_ = -1;
    // A non-empty display_ means DISPLAY was replaced; clearing it keeps a second Stop() from
    // restoring again.
    if (!display_.empty()) {
        if (hadDisplay_) {
            setenv("DISPLAY", previousDisplay_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        display_.clear();
    }
}

#endif
