// The process entry on Windows. Defining main here takes the place of the
// C runtime's own, which would compute the command-line tail and the show
// command its own way; ours follow the saver's rules.
#include "host/command_line.h"
#include "host/winmain.h"
#include "scene/state.h"

int main()
{
    InitScene();
    LPSTR tail = CommandLineTail(GetCommandLineA());
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail, StartupShowCommand());
}
