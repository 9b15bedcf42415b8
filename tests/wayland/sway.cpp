/*
 * Runs a private headless sway for a test. The constructor writes a config into a new scratch
 * folder, starts the compositor there and polls until its sockets appear, then points this
 * process's environment at them. Stop undoes the start, both when the wait runs out and from the
 * destructor. An early return leaves display_ unset.
 */
#ifdef JS_HAVE_WAYLAND
#include "sway.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

// The last match in directory order, or empty when nothing matches or the folder cannot be opened.
// An empty notSuffix excludes nothing.
std::string Find(const std::string& folder, const std::string& prefix, const std::string& notSuffix)
{
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const bool suffixed = !notSuffix.empty() && name.size() >= notSuffix.size() &&
                                  name.compare(name.size() - notSuffix.size(), notSuffix.size(), notSuffix) == 0;
            if (name.rfind(prefix, 0) == 0 && !suffixed) {
                found = name;
            }
        }
        closedir(dir);
    }
    return found;
}

void Sleep(int ms)
{
    // tv_nsec must stay below one second: 1250 ms becomes 1 s and 250000000 ns.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

} // namespace

Sway::Sway(int width, int height)
{
    runtime_ = ScratchFolder("sway-");
    if (runtime_.empty()) {
        return;
    }
    const std::string config = runtime_ + "/config";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fprintf(f, "output HEADLESS-1 resolution %dx%d position 0 0\nxwayland disable\n", width, height);
        std::fclose(f);
    }
    // sway will not run as root: then it runs as nobody, else as ourselves.
    const bool root = geteuid() == 0;
    if (root && (chown(runtime_.c_str(), kNobody, kNobody) != 0 || chown(config.c_str(), kNobody, kNobody) != 0)) {
        return;
    }
    chmod(runtime_.c_str(), 0700);
    const std::string home = "HOME=" + runtime_, xdg = "XDG_RUNTIME_DIR=" + runtime_;
    std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "-i",
                                      "PATH=/usr/bin:/bin", home, xdg, "WLR_BACKENDS=headless",
                                      "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c", config};
    // Drops setpriv and its three options, so the command begins at env.
    if (!root) {
        args.erase(args.begin(), args.begin() + 4);
    }
    const int pid = SpawnChild(args, runtime_ + "/sway.log");
    if (pid < 0) {
        return;
    }
    pid_ = pid;
    // Up to 200 polls 50 ms apart, about 10 seconds. A failed exec also ends here, since
    // SpawnChild still returns a process id.
    for (int i = 0; i < 200; ++i) {
        // The compositor's wayland-N.lock file shares the socket's prefix, so it is skipped.
        const std::string socket = Find(runtime_, "wayland-", ".lock");
        const std::string ipc = Find(runtime_, "sway-ipc.", "");
        if (!socket.empty() && !ipc.empty()) {
            display_ = socket;
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("WAYLAND_DISPLAY", display_.c_str(), 1);
            setenv("SWAYSOCK", (runtime_ + "/" + ipc).c_str(), 1);
            Sleep(200);
            return;
        }
        Sleep(50);
    }
    Stop();
}

Sway::~Sway()
{
    Stop();
}

void Sway::Stop()
{
    // Waits for the child to end before its folder goes; a pid of -1 is ignored, so a second Stop
    // does no harm.
    StopChild(pid_);
    pid_ = -1;
    if (!runtime_.empty()) {
        RunShell("rm -rf '" + runtime_ + "'");
        runtime_.clear();
    }
    display_.clear();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SWAYSOCK");
}

#endif
