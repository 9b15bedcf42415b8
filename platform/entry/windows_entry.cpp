// The process entry on Windows. Defining main here takes the place of the
// C runtime's own, which would compute the command-line tail and the show
// command its own way; ours follow the saver's rules.
#include "platform/win32.h"

void InitScene();

int main()
{
    InitScene();
    LPSTR line = GetCommandLineA();
    return WinMain(GetModuleHandleA(nullptr), nullptr, line, SW_SHOWDEFAULT);
}
