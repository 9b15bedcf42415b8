// The process entry for builds that are not on Windows: the scene's start
// values first, then the command line Windows would have given the program
// for these arguments, cut to its tail by the same rule as on Windows, then
// the program's WinMain, whose result is the exit code. SIGTERM, SIGINT and
// SIGHUP close the saver's windows, as the end of a session does.
//
// The Linux desktop's own options (linux_options.h) are picked out first:
// --root, --window-id and --window become the preview of a native window
// (/p with its id), --idle runs the idle watcher; every other argument
// reaches the Windows rules unchanged. --version and --help are answered
// before anything else: they are no Windows arguments, and a packaged
// program is expected to say what it is.
#include "host/command_line.h"
#include "host/saver_window.h"
#include "host/winmain.h"
#include "platform/entry/idle_watcher.h"
#include "platform/entry/linux_options.h"
#include "platform/system/kernel_control.h"
#include "platform/user/window_system.h"
#include "scene/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifndef JITTERSTRIKE_VERSION
#define JITTERSTRIKE_VERSION "0.0.0"
#endif

namespace {

// A starter that closed standard input, output or error would let the
// next descriptor we open take that number (the stop pipe, the display
// connection), and a message for standard error would then go into it.
void KeepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number: this one, as those below it are open.
            const int opened = open("/dev/null", O_RDWR);
            (void)opened;
        }
    }
}

// Asked to stop, the saver closes its windows and ends as if asked. This
// runs before every other initialiser of the program, so a stop signal in
// its first moments ends it with 0 too.
__attribute__((constructor(101))) void WatchStopSignalsFirst()
{
    KeepStandardDescriptors();
    ws_WatchStopSignals();
}

constexpr int kHostWidth = 800;
constexpr int kHostHeight = 600;

// Whether a window someone else named is there to draw into; says so when
// it is not, since the program would otherwise end without a word.
bool NamedWindowExists(const ws_Backend* backend, std::uintptr_t window, const char* namedBy)
{
    RECT rect = {};
    if (backend->nativeWindowRect != nullptr && backend->nativeWindowRect(window, &rect)) {
        return true;
    }
    std::fprintf(stderr, "jitterstrike: %s 0x%lx: no such window on the %s display\n", namedBy,
                 static_cast<unsigned long>(window), backend->name);
    return false;
}

// The native window a hack option names, or 0 (with a message) when there
// is none to draw into.
std::uintptr_t HostNative(const lx_Options& options)
{
    const ws_Backend* backend = ws_CurrentBackend();
    switch (options.mode) {
    case lx_Options::WindowId:
        return NamedWindowExists(backend, options.window, "--window-id") ? options.window : 0;
    case lx_Options::Root:
        if (options.window != 0) {
            return NamedWindowExists(backend, options.window, "XSCREENSAVER_WINDOW") ? options.window : 0;
        }
        if (backend->rootWindow == nullptr || backend->rootWindow() == 0) {
            std::fprintf(stderr, "jitterstrike: no root window on the %s display\n", backend->name);
            return 0;
        }
        return backend->rootWindow();
    case lx_Options::Window: {
        const std::uintptr_t host = backend->createHostWindow != nullptr
                                        ? backend->createHostWindow(kHostWidth, kHostHeight, "jitterstrike")
                                        : 0;
        if (host == 0) {
            std::fprintf(stderr, "jitterstrike: cannot make a window on the %s display\n", backend->name);
        }
        return host;
    }
    default:
        return 0;
    }
}

// This program's file, looked up at each start of a saver: by its path, so
// the saver shows under its own name in the process list; /proc/self/exe
// itself when the file was replaced or removed since the start (an
// upgrade), which still is this program.
std::string OwnProgram()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string resolved = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    if (resolved.empty() || resolved.find(" (deleted)") != std::string::npos || access(resolved.c_str(), X_OK) != 0) {
        return "/proc/self/exe";
    }
    return resolved;
}

int RunIdle(const lx_Options& options, const char* self)
{
    const ws_IdleSource* source = lx_OpenIdleSource(options.timeoutSeconds);
    if (source == nullptr) {
        // A watcher that cannot watch says so to whoever started it.
        std::fprintf(stderr, "jitterstrike: --idle: nothing to watch on this display server\n");
        return 1;
    }
    return lx_RunIdleWatcher(*source, OwnProgram, {self, "/s"}, lx_OpenIdleInhibitor());
}

} // namespace

int main(int argc, char** argv)
{
    const char* self = argc > 0 && argv[0] != nullptr ? argv[0] : "jitterstrike";
    const lx_Options options =
        lx_ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::getenv("XSCREENSAVER_WINDOW"));
    switch (options.mode) {
    case lx_Options::Version:
        std::printf("jitterstrike %s\n", JITTERSTRIKE_VERSION);
        return 0;
    case lx_Options::Help:
        std::fputs(lx_kUsage, stdout);
        return 0;
    case lx_Options::Error:
        // Our own options follow the platform's convention for a wrong use.
        std::fprintf(stderr, "jitterstrike: %s\n%sTry 'jitterstrike --help' for more.\n", options.error.c_str(),
                     lx_kSynopsis);
        return 2;
    default:
        break;
    }
    InitScene();
    if (!options.display.empty()) {
        setenv("DISPLAY", options.display.c_str(), 1);
    }
    int exitCode = 0;
    if (options.mode == lx_Options::Idle) {
        exitCode = RunIdle(options, self);
    } else {
        std::vector<std::string> words = {self};
        if (options.mode == lx_Options::Win32) {
            words.insert(words.end(), options.win32.begin(), options.win32.end());
        } else {
            const std::uintptr_t native = HostNative(options);
            if (native == 0) {
                return 1;
            }
            // The preview of the Windows rules, inside that window, whose
            // size the desktop may change.
            sceneFollowsWindow = true;
            words.push_back("/p");
            words.push_back(std::to_string(native));
        }
        std::vector<const char*> pointers;
        for (const std::string& word : words) {
            pointers.push_back(word.c_str());
        }
        const std::string line = kernel_JoinCommandLine(static_cast<int>(pointers.size()), pointers.data());
        kernel_SetCommandLine(line.c_str());
        LPSTR tail = CommandLineTail(GetCommandLineA());
        exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, tail, StartupShowCommand());
    }
    // A stop signal that came while the window was already going (a daemon
    // destroys its window as it stops the program) is told here.
    ws_Trace("exit %d%s", exitCode, ws_StopPending() ? " (stop signal pending)" : "");
    return exitCode;
}
