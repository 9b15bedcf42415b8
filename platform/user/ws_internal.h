// Inside our window system: the window records and what its files share.
#pragma once

#include "platform/win32.h"
#include "window_system.h"

#include <cstdint>
#include <string>
#include <vector>

struct ws_Class {
    std::string name;
    ATOM atom;
    UINT style;
    WNDPROC proc;
    HINSTANCE instance;
    HICON icon;
    HICON iconSmall;
    HCURSOR cursor;
    HBRUSH background;
};

struct ws_Window {
    HWND handle;
    int classIndex;
    std::string title;
    DWORD style;
    DWORD exStyle;
    HWND parent;                // our parent (WS_CHILD), else null
    std::uint32_t parentNative; // a foreign parent's native id, else 0
    HWND owner;
    int x, y, width, height;    // relative to the parent's client area, or the screen
    bool visible;
    bool destroying;
    bool invalid;
    bool erase;
    RECT update;
    WNDPROC proc;
    HIMC inputContext;
    std::vector<HDC> contexts; // handed out by GetDC and BeginPaint, not yet given back
};

// A live window of ours, or null for anything else (stale, foreign, null).
ws_Window* ws_Find(HWND window);
// As ws_Find, and sets ERROR_INVALID_WINDOW_HANDLE when there is none.
ws_Window* ws_Require(HWND window);
const ws_Class* ws_ClassOf(const ws_Window* window);
// Every live window, in creation order (a copy: safe while windows go).
std::vector<HWND> ws_Windows();
bool ws_IsTopLevel(const ws_Window* window);
// Shown, and every ancestor of ours shown too.
bool ws_IsShowing(const ws_Window* window);
// The top-left corner of the window in screen coordinates.
POINT ws_ScreenOrigin(const ws_Window* window);
// The deepest showing window under a screen point, or null.
HWND ws_WindowAt(int x, int y);

// Keyboard focus: the window that key messages go to.
HWND ws_Focus();
void ws_SetFocus(HWND window);

// Message queue helpers for window destruction.
void ws_ForgetWindowMessages(HWND window);
void ws_KillWindowTimers(HWND window);
void ws_ReleaseWindowContexts(ws_Window* window);

// The whole client area becomes invalid (erase: with background).
void ws_InvalidateAll(ws_Window* window, bool erase);

// False when the allocation hook refuses the allocation about to be made.
bool ws_MayAllocate();

// True once for each stop signal that arrived.
bool ws_TakeStopRequest();

// SM_CMONITORS and the virtual screen's box, from the monitors; false for
// any other metric.
bool ws_MonitorMetric(int index, int* value);

// The backend's clock.
std::uint64_t ws_Now();

// False while the backend knows that nobody can see the window.
bool ws_Seen(const ws_Window* window);
