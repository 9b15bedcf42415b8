// The X11 display backend: our windows as X windows, their pixels as
// (shared-memory) XImages, X input as our events. Its entry points, by concern,
// are in the other files of this folder.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"

int X11MessageBox(HWND owner, const char* text, const char* caption)
{
    return x11_MessageBox(owner, text ? text : "", caption ? caption : "");
}

const ws_Backend ws_x11Backend = {
    "x11",
    X11Open,
    X11Close,
    X11ScreenSize,
    X11CreateWindow,
    X11DestroyWindow,
    X11ShowWindow,
    X11ResizeWindow,
    X11WindowPixels,
    X11Present,
    X11NativeWindowRect,
    X11Now,
    X11WaitEvent,
    X11SetCursorVisible,
    X11GetCursorPos,
    X11SetCursorPos,
    X11MessageBox,
    X11FindForeignTopLevel,
    X11WindowClass,
    X11Monitors,
    X11CreateHostWindow,
    X11RootWindow,
    X11WindowNoActivate,
    X11LendPixels,
    X11GiveBackPixels,
    X11AwaitPixels,
    X11PresentPixels,
    X11ExchangePixels,
    X11ConvertsPixels,
    X11WindowSeen,
};
