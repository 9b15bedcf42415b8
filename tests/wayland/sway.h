// A sway of the test's own: headless, pixman, as an unprivileged user with a
// runtime folder of its own under the build tree, stopped by process id when
// the object goes. While it runs, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK name it, so
// RunShell's commands (swaymsg, wtype) reach it.
#pragma once

#ifdef JS_HAVE_WAYLAND

#include "tests/support/child_process.h"

#include <string>

class Sway {
public:
    explicit Sway(int width = 1280, int height = 720);
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& runtime() const { return runtime_; }
    void Stop();

private:
    int pid_ = -1;
    std::string runtime_;
    std::string display_;
};

#endif
