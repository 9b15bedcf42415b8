// An X server of the test's own: Xvfb on a display it picks itself, stopped
// by process id when the object goes.
#pragma once

#ifdef JS_HAVE_X11

#include "tests/support/child_process.h"

#include <string>
#include <vector>

class Xvfb {
public:
    // extra: more Xvfb arguments, such as "-extension", "MIT-SHM".
    explicit Xvfb(const std::string& screen = "1024x768x24", const std::vector<std::string>& extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N"; also put into DISPLAY while the server runs.
    const std::string& display() const { return display_; }
    void Stop();

private:
    int pid_ = -1;
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

#endif
