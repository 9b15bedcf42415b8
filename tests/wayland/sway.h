// A sway of the test's own: headless, pixman, as an unprivileged user with a
// runtime folder of its own, stopped by process id when the object goes.
// While it runs, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK name it.
#pragma once

#ifdef JS_HAVE_WAYLAND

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

// Runs a shell command (swaymsg, wtype) with the environment pointing at
// the test's sway; its exit code.
int RunShell(const std::string& command);
// Starts one in the background; its process id.
int StartShell(const std::string& command);
// True once that process has ended (and is reaped).
bool ShellDone(int pid);

#endif
