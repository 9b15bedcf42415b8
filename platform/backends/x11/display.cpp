// The X11 backend's connection: opening and closing the display, errors,
// the primary monitor, the clock.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/Xrandr.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

x11_State x11_g;

namespace {

int g_errorCount = 0;
int g_trapStart = 0;

} // namespace

namespace {

int OnXError(Display*, XErrorEvent*)
{
    ++g_errorCount;
    return 0;
}

// The server went away: nothing can be restored and nothing is reported,
// so the saver ends at once with its usual exit code. _Exit skips exit
// handlers that might talk to the dead connection again.
int OnXIOError(Display*)
{
    std::_Exit(0);
}

x11_Rect QueryPrimary()
{
    x11_Rect whole{0, 0, DisplayWidth(x11_g.display, x11_g.screen), DisplayHeight(x11_g.display, x11_g.screen)};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(x11_g.display, &eventBase, &errorBase)) {
        return whole;
    }
    x11_Rect found = whole;
    x11_BeginTrap();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x11_g.display, x11_g.root, True, &count);
    if (monitors) {
        for (int i = 0; i < count; ++i) {
            const x11_Rect onScreen =
                x11_OnScreen(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
            if (monitors[i].primary && onScreen.width > 0 && onScreen.height > 0) {
                found = onScreen;
                break;
            }
        }
        XRRFreeMonitors(monitors);
    }
    if (x11_EndTrap()) {
        return whole;
    }
    return found;
}
} // namespace

x11_Rect x11_OnScreen(int x, int y, int width, int height)
{
    const long screenWidth = DisplayWidth(x11_g.display, x11_g.screen);
    const long screenHeight = DisplayHeight(x11_g.display, x11_g.screen);
    const long left = std::max<long>(x, 0);
    const long top = std::max<long>(y, 0);
    const long right = std::min<long>(static_cast<long>(x) + std::max(width, 0), screenWidth);
    const long bottom = std::min<long>(static_cast<long>(y) + std::max(height, 0), screenHeight);
    if (right <= left || bottom <= top) {
        return x11_Rect{0, 0, 0, 0};
    }
    return x11_Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

x11_Window* x11_Find(HWND hwnd)
{
    for (auto& w : x11_g.windows) {
        if (w->hwnd == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

x11_Window* x11_FindX(Window xid)
{
    for (auto& w : x11_g.windows) {
        if (w->xid == xid) {
            return w.get();
        }
    }
    return nullptr;
}

std::uint64_t x11_MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void x11_SleepMs(int ms)
{
    timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

bool X11Open()
{
    if (x11_g.display) {
        return true;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // Render's bookkeeping for this display is made before Xft's, so that
    // closing the display runs Xft's hook first: it frees the message box's
    // cached font while Render still knows the display. The other way round
    // Xft's cleanup makes Render register the closing display again, and the
    // next display opened at the same address inherits that dead record (a
    // stale major opcode): the box's first Xft call then waits for a reply
    // that never comes, or aborts on a reply it did not expect.
    int renderEvents = 0, renderErrors = 0;
    XRenderQueryExtension(display, &renderEvents, &renderErrors);
    x11_g = x11_State{};
    x11_g.display = display;
    x11_g.screen = DefaultScreen(display);
    x11_g.root = RootWindow(display, x11_g.screen);
    x11_g.visual = DefaultVisual(display, x11_g.screen);
    x11_g.depth = DefaultDepth(display, x11_g.screen);
    x11_g.gc = XCreateGC(display, x11_g.root, 0, nullptr);
    x11_g.clipGc = XCreateGC(display, x11_g.root, 0, nullptr);
    x11_g.utf8String = XInternAtom(display, "UTF8_STRING", False);
    x11_g.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    x11_g.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    x11_g.directPixels = x11_VisualMatchesPixels();
    x11_g.shmAvailable = XShmQueryExtension(display) == True;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    x11_g.detectableRepeat = supported == True;
    x11_g.numLockMask = x11_QueryNumLockMask();
    x11_g.primary = QueryPrimary();
    x11_WatchMonitors();
    return true;
}

void X11Close()
{
    if (!x11_g.display) {
        return;
    }
    x11_Ungrab();
    for (auto& w : x11_g.windows) {
        x11_DestroyX(*w);
    }
    x11_g.windows.clear();
    for (Window host : x11_g.hostWindows) {
        x11_BeginTrap();
        XDestroyWindow(x11_g.display, host);
        x11_EndTrap();
    }
    x11_g.hostWindows.clear();
    if (x11_g.emptyCursor) {
        XFreeCursor(x11_g.display, x11_g.emptyCursor);
    }
    XFreeGC(x11_g.display, x11_g.gc);
    XFreeGC(x11_g.display, x11_g.clipGc);
    XCloseDisplay(x11_g.display);
    x11_g = x11_State{};
}

void X11ScreenSize(int* width, int* height)
{
    *width = x11_g.display ? x11_g.primary.width : 0;
    *height = x11_g.display ? x11_g.primary.height : 0;
}

std::uint64_t X11Now()
{
    return x11_MonotonicMs();
}


// --- shared with the other X11 files ------------------------------------------

Display* x11_Display()
{
    return x11_g.display;
}

void x11_BeginTrap()
{
    if (x11_g.display) {
        XSync(x11_g.display, False);
    }
    g_trapStart = g_errorCount;
}

bool x11_EndTrap()
{
    if (x11_g.display) {
        XSync(x11_g.display, False);
    }
    return g_errorCount != g_trapStart;
}

x11_Rect x11_PrimaryRect()
{
    return x11_g.primary;
}

Window x11_WindowOf(HWND window)
{
    x11_Window* w = x11_Find(window);
    return w && w->alive ? w->xid : 0;
}

void x11_SetUtf8Property(Window window, const char* name, const char* text)
{
    XChangeProperty(x11_g.display, window, XInternAtom(x11_g.display, name, False), x11_g.utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::strlen(text)));
}

void x11_SetTitle(Window window, const char* titleUtf8)
{
    x11_SetUtf8Property(window, "_NET_WM_NAME", titleUtf8);
    // WM_NAME for window managers that read only it: STRING when the title
    // is Latin-1, COMPOUND_TEXT otherwise; UTF8_STRING when Xlib cannot
    // convert it.
    char* list[] = {const_cast<char*>(titleUtf8)};
    XTextProperty text{};
    if (Xutf8TextListToTextProperty(x11_g.display, list, 1, XStdICCTextStyle, &text) == Success) {
        XSetWMName(x11_g.display, window, &text);
        XFree(text.value);
    } else {
        x11_SetUtf8Property(window, "WM_NAME", titleUtf8);
    }
}
