#include "platform/win32.h"

// Placeholder entry until the host lands.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
