// The process entry for builds that are not on Windows: the scene's start
// values first, then the command line Windows would have given the program
// for these arguments, cut to its tail by the same rule as on Windows, then
// the program's WinMain, whose result is the exit code. SIGTERM, SIGINT and
// SIGHUP close the saver's windows, as the end of a session does.
// --version alone is answered before any of that: it is no Windows
// argument, and a packaged program is expected to say what it is.
#include "host/command_line.h"
#include "host/winmain.h"
#include "platform/system/kernel_control.h"
#include "platform/user/idle.h"
#include "platform/user/window_system.h"
#include "scene/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Asked to stop, the saver closes its windows and ends as if asked. This
// runs before every other initialiser of the program, so a stop signal in
// its first moments ends it with 0 too.
__attribute__((constructor(101))) void WatchStopSignalsFirst()
{
    ws_WatchStopSignals();
}

// --idle [--timeout SECONDS]; anything else is the Win32 command line.
bool IdleOption(int argc, char** argv, int* timeoutSeconds)
{
    if (argc < 2 || std::strcmp(argv[1], "--idle") != 0) {
        return false;
    }
    *timeoutSeconds = 0;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0) {
            *timeoutSeconds = std::atoi(argv[i + 1]);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("jitterstrike %s\n", JITTERSTRIKE_VERSION);
        return 0;
    }
    int timeoutSeconds = 0;
    if (IdleOption(argc, argv, &timeoutSeconds)) {
        return ws_RunIdleWatcher(timeoutSeconds);
    }
    InitScene();
    const std::string line = kernel_JoinCommandLine(argc, argv);
    kernel_SetCommandLine(line.c_str());
    LPSTR tail = CommandLineTail(GetCommandLineA());
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail, StartupShowCommand());
}
