#ifdef JS_HAVE_WAYLAND
#include "sway.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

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
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

} // namespace

Sway::Sway(int width, int height)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/jitterstrike-sway-XXXXXX";
    char* folder = pattern.data();
    if (!mkdtemp(folder)) {
        return;
    }
    runtime_ = folder;
    const std::string config = runtime_ + "/config";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fprintf(f, "output HEADLESS-1 resolution %dx%d position 0 0\nxwayland disable\n", width, height);
        std::fclose(f);
    }
    // sway will not run as root: then it runs as nobody, else as ourselves.
    const bool root = geteuid() == 0;
    if (root && (chown(folder, kNobody, kNobody) != 0 || chown(config.c_str(), kNobody, kNobody) != 0)) {
        return;
    }
    chmod(folder, 0700);
    const std::string home = "HOME=" + runtime_, xdg = "XDG_RUNTIME_DIR=" + runtime_;
    std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "-i",
                                      "PATH=/usr/bin:/bin", home, xdg, "WLR_BACKENDS=headless",
                                      "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c", config};
    if (!root) {
        args.erase(args.begin(), args.begin() + 4);
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int log = open((runtime_ + "/sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null >= 0 && log >= 0) {
            dup2(null, 0);
            dup2(log, 1);
            dup2(log, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return;
    }
    pid_ = pid;
    for (int i = 0; i < 200; ++i) {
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
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!runtime_.empty()) {
        RunShell("rm -rf '" + runtime_ + "'");
        runtime_.clear();
    }
    display_.clear();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SWAYSOCK");
}

int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

#ifdef JS_HAVE_WAYLAND
int StartShell(const std::string& command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool ShellDone(int pid)
{
    int status = 0;
    return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid;
}
#endif
