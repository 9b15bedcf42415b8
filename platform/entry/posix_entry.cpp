// The process entry for builds that are not on Windows: the scene's start
// values first, then the command-line tail, then the program's WinMain.
#include "platform/win32.h"

#include <string>

void InitScene();
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show);

int main(int argc, char** argv)
{
    InitScene();
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    return WinMain(nullptr, nullptr, tail.data(), SW_SHOWDEFAULT);
}
