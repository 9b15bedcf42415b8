// A display backend under our window system: a small table of functions
// with a name. The window system speaks Win32 to the program and native
// events come in through here already translated to VK_* codes.
#pragma once

#include "../gdi/gdi_bridge.h"
#include "../w32/types.h"

#include <cstdint>

// One native input or window event, translated at the backend's edge.
struct ws_Event {
    enum Kind {
        None,
        KeyDown,      // vk; repeat set for an auto-repeat of a held key
        KeyUp,        // vk
        MouseMove,    // x, y in screen coordinates
        ButtonDown,   // button 0 left, 1 right, 2 middle; x, y
        ButtonUp,
        FocusLost,    // the keyboard went elsewhere: held keys are released
        NativeGone,   // a native (foreign) window that is a parent went away: native
        NativeResized,// a native parent changed size: native, width, height
        CloseAll,     // the display went away or the process was asked to stop
        DisplayChanged, // the monitors or the screen size changed
    };
    Kind kind;
    HWND window;          // our window the event is for, or null
    int vk;
    bool repeat;
    bool alt;             // Alt was held when the key went down
    int x, y;
    int button;
    std::uintptr_t native;
    int width, height;
};

struct ws_Backend {
    const char* name;
    // Starts the backend; false when it cannot run here (no display).
    bool (*open)();
    void (*close)();
    void (*screenSize)(int* width, int* height);

    // A native window for one of ours. parentNative is the native id of a
    // foreign parent (0: none); parent is our own parent window (null: none).
    bool (*createWindow)(HWND window, HWND parent, std::uintptr_t parentNative,
                         int x, int y, int width, int height, bool topmost, const char* title);
    void (*destroyWindow)(HWND window);
    void (*showWindow)(HWND window, bool visible);
    void (*resizeWindow)(HWND window, int width, int height);
    // The window's pixel buffer, drawn into directly by GDI.
    bool (*windowPixels)(HWND window, gdi_Pixels* out);
    // Shows the given part of the window's pixels on the screen.
    void (*present)(HWND window, const RECT* area);

    // A native window of someone else's: does it exist, and how large is it.
    bool (*nativeWindowRect)(std::uintptr_t native, RECT* rect);

    // Milliseconds on the backend's clock (virtual time on headless).
    std::uint64_t (*now)();
    // Waits until an event arrives or the clock reaches deadline; false on
    // timeout. deadline UINT64_MAX waits without limit.
    bool (*waitEvent)(std::uint64_t deadline, ws_Event* out);

    void (*setCursorVisible)(bool visible);
    bool (*getCursorPos)(POINT* point);
    bool (*setCursorPos)(int x, int y);

    // A modal message box; text and caption are UTF-8. Returns IDOK.
    int (*messageBox)(HWND owner, const char* textUtf8, const char* captionUtf8);

    // Optional entries (null when a backend has none).
    // A top-level window of another process with this class and title, as
    // its native id; 0 when there is none. Lets FindWindowA see other
    // instances of the program.
    std::uintptr_t (*findForeignTopLevel)(const char* className, const char* title);
    // The class name of one of our windows, told right after createWindow,
    // so that other processes can find it.
    void (*windowClass)(HWND window, const char* className);

    // Monitors in screen coordinates (origin at the primary's top left, as
    // on Windows). Fills up to capacity, returns how many there are; the
    // primary is index 0. A change is told with a DisplayChanged event.
    int (*monitors)(RECT* out, int capacity);

    // A native, resizable, top-level window of the backend's own (not one
    // of our HWNDs), titled title, that the program's preview child then
    // lives in. Its close button destroys it (the child sees NativeGone and
    // the program ends with 0). Returns its native id, 0 on failure.
    std::uintptr_t (*createHostWindow)(int width, int height, const char* titleUtf8);
    // The native id of the whole screen's window (X11: the root), for a
    // preview drawn on the desktop itself; 0 when there is none.
    std::uintptr_t (*rootWindow)();

    // The window never takes the keyboard or the pointer (WS_EX_NOACTIVATE),
    // told right after createWindow: a topmost one is raised but grabs nothing.
    void (*windowNoActivate)(HWND window);

    // Presentation without a copy: pixel memory the backend lends to a
    // compatible bitmap made for a window's context, and a one-to-one copy
    // of it into a window shown straight from that memory. The entries
    // mean what gdi_WindowHooks' lend, giveBack, beforeWrite, present,
    // exchange and converts mean (platform/gdi/gdi_bridge.h); all or none
    // are set but converts, which may be null (never converts).
    bool (*lendPixels)(HWND window, int width, int height, gdi_Pixels* out, void** token);
    void (*giveBackPixels)(void* token);
    void (*awaitPixels)(void* token);
    bool (*presentPixels)(void* token, HWND window, int sourceX, int sourceY, const RECT* destination,
                          const RECT* changed, int changedCount);
    bool (*exchangePixels)(void* token, HWND window, gdi_Pixels* out);
    bool (*convertsPixels)(void* token);
    // False while nobody can see the window (the display is off, the
    // window is covered or unmapped): such a window gets no WM_PAINT, as a
    // covered window on Windows gets none, until it is seen again.
    bool (*windowSeen)(HWND window);
};

// Native window ids (the preview pane of /p N) are 32-bit values: the
// window system hands the backend the low 32 bits of the handle.

// The backends that exist in this build, in order of preference.
extern const ws_Backend ws_headlessBackend;
extern const ws_Backend ws_x11Backend;
extern const ws_Backend ws_waylandBackend;
