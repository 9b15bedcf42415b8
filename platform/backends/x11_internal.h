// What the X11 backend's files share. Only platform/backends/x11*.cpp
// include this; it brings in Xlib, so include our own headers before it
// (Xlib defines None, Bool, Status, True and False as macros).
#pragma once

#include "platform/w32/types.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The display the backend opened, or null while it is closed.
Display* x11_Display();

// Errors never end the process: our handler counts them. A trap brackets
// requests whose failure matters; x11_EndTrap waits for the server and
// tells whether any request since x11_BeginTrap failed.
void x11_BeginTrap();
bool x11_EndTrap();

// The primary monitor in root coordinates. Screen coordinates as the
// window system sees them have their origin at its top left, as on Windows.
struct x11_Rect {
    int x, y, width, height;
};
x11_Rect x11_PrimaryRect();

// The X window of one of ours, or 0.
Window x11_WindowOf(HWND window);

// Sets a UTF-8 text property (UTF8_STRING) on a window.
void x11_SetUtf8Property(Window window, const char* name, const char* text);
// Sets both the title properties, WM_NAME and _NET_WM_NAME.
void x11_SetTitle(Window window, const char* titleUtf8);

// The modal message box; returns IDOK.
int x11_MessageBox(HWND owner, const char* textUtf8, const char* captionUtf8);
