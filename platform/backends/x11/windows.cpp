// The X11 backend's windows: creation as X windows (top level or inside a
// foreign parent), showing, resizing, and finding other instances' windows.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"
#include "jitterstrike_icon.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool HasTitle(Window id, const char* title)
{
    bool match = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        if (XGetWindowProperty(x11_g.display, id, XInternAtom(x11_g.display, property, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success && data) {
            match = format == 8 && count == std::strlen(title) && std::memcmp(data, title, count) == 0;
            XFree(data);
            data = nullptr;
            if (type != 0) {
                break; // the first property present decides
            }
        }
    }
    return match;
}

bool HasClass(Window id, const char* className)
{
    XClassHint hint{};
    if (!XGetClassHint(x11_g.display, id, &hint)) {
        return false;
    }
    const bool match = hint.res_class && std::strcmp(hint.res_class, className) == 0;
    if (hint.res_name) {
        XFree(hint.res_name);
    }
    if (hint.res_class) {
        XFree(hint.res_class);
    }
    return match;
}

bool HasProperty(Window id, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(x11_g.display, id, XInternAtom(x11_g.display, name, False), 0, 2, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                       type != 0;
    if (data) {
        XFree(data);
    }
    return found;
}

// A window manager marks every client window it manages with WM_STATE.
bool IsManagedClient(Window id)
{
    return HasProperty(id, "WM_STATE");
}

// Our windows made inside a foreign window are children in Win32 terms,
// also when that window is the root (a preview drawn on the desktop).
constexpr char kChildMark[] = "_JITTERSTRIKE_CHILD";
} // namespace

void x11_DestroyX(x11_Window& w)
{
    if (w.alive) {
        x11_WaitForPut(w);
    }
    if (x11_g.grabWindow == w.xid || x11_g.wantGrab == w.xid) {
        x11_Ungrab();
    }
    if (w.topmost) {
        x11_PassSaverClaim(w.xid);
    }
    x11_FreeImage(w);
    if (w.foreignParent && w.foreignParent != x11_g.root) {
        // Stop watching a window that is not ours, unless another of ours
        // still lives in it.
        bool shared = false;
        for (const auto& other : x11_g.windows) {
            shared = shared || (other.get() != &w && other->foreignParent == w.foreignParent);
        }
        if (!shared) {
            x11_BeginTrap();
            XSelectInput(x11_g.display, w.foreignParent, NoEventMask);
            x11_EndTrap();
        }
    }
    if (w.alive) {
        XDestroyWindow(x11_g.display, w.xid);
    }
    XFlush(x11_g.display);
}

bool X11CreateWindow(HWND hwnd, HWND parent, std::uintptr_t parentNative, int x, int y, int width,
                  int height, bool topmost, const char* title)
{
    if (!x11_g.display || !hwnd || x11_Find(hwnd)) {
        return false;
    }
    Window parentX = x11_g.root;
    int px = x + x11_g.primary.x;
    int py = y + x11_g.primary.y;
    XWindowAttributes parentAttributes{};
    if (parentNative) {
        // X ids are 29 bits; anything larger cannot be a window.
        if (parentNative > 0x1FFFFFFFu) {
            return false;
        }
        parentX = static_cast<Window>(parentNative);
        x11_BeginTrap();
        const Status found = XGetWindowAttributes(x11_g.display, parentX, &parentAttributes);
        if (x11_EndTrap() || !found) {
            return false;
        }
        px = x;
        py = y;
    } else if (parent) {
        x11_Window* ours = x11_Find(parent);
        if (!ours || !ours->alive) {
            return false;
        }
        parentX = ours->xid;
        px = x;
        py = y;
    }
    std::unique_ptr<x11_Window> w(new (std::nothrow) x11_Window);
    if (!w) {
        return false;
    }
    w->hwnd = hwnd;
    w->topmost = topmost && parentX == x11_g.root;
    // A preview drawn on the desktop itself: no window manager frames it,
    // and it stays below every other window, as a picture on the root would.
    w->onRoot = parentNative != 0 && parentX == x11_g.root;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x11_g.display, x11_g.screen);
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(x11_g.display, x11_g.screen);
    attributes.override_redirect = w->topmost || w->onRoot ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | x11_kPointerEvents | FocusChangeMask |
                            StructureNotifyMask | ExposureMask | VisibilityChangeMask | EnterWindowMask |
                            LeaveWindowMask;
    // Visual, colormap and border set explicitly, so a parent of another
    // depth (a compositing host's) still takes our window.
    x11_BeginTrap();
    w->xid = XCreateWindow(x11_g.display, parentX, px, py, static_cast<unsigned>(std::max(width, 1)),
                           static_cast<unsigned>(std::max(height, 1)), 0, x11_g.depth, InputOutput,
                           x11_g.visual, CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask,
                           &attributes);
    if (parentNative) {
        // Added to what this connection already selects there (the root
        // may carry other selections of ours).
        XSelectInput(x11_g.display, parentX, parentAttributes.your_event_mask | StructureNotifyMask);
    }
    if (x11_EndTrap() || !w->xid) {
        if (w->xid) {
            XDestroyWindow(x11_g.display, w->xid);
        }
        if (parentNative) {
            XSelectInput(x11_g.display, parentX, parentAttributes.your_event_mask);
        }
        return false;
    }
    // A topmost window of ours covers the screen as a saver: only one
    // process may have one on a screen, and the claim is taken before the
    // window can be found or shown, so two starting together cannot both run.
    if (w->topmost && !x11_TakeSaverClaim(w->xid)) {
        XDestroyWindow(x11_g.display, w->xid);
        if (parentNative) {
            XSelectInput(x11_g.display, parentX, NoEventMask);
        }
        XFlush(x11_g.display);
        return false;
    }
    if (w->onRoot) {
        // Below every other window from the start, so no one ever sees the
        // desktop's picture over their windows, not even between two requests.
        XLowerWindow(x11_g.display, w->xid);
        // The desktop's clicks (a window manager's root menu) go through
        // to the root: an empty input shape takes no pointer input at all.
        int shapeEvent = 0, shapeError = 0;
        if (XShapeQueryExtension(x11_g.display, &shapeEvent, &shapeError)) {
            XShapeCombineRectangles(x11_g.display, w->xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        }
    }
    if (parentNative) {
        w->foreignParent = parentX;
        w->parentWidth = parentAttributes.width;
        w->parentHeight = parentAttributes.height;
        const long one = 1;
        XChangeProperty(x11_g.display, w->xid, XInternAtom(x11_g.display, kChildMark, False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&one), 1);
    }
    if (title) {
        x11_SetTitle(w->xid, title);
    }
    XClassHint hint{};
    char name[] = "jitterstrike";
    char className[] = "Jitterstrike";
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(x11_g.display, w->xid, &hint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(x11_g.display, w->xid, XInternAtom(x11_g.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (!x11_MakeImage(*w)) {
        XDestroyWindow(x11_g.display, w->xid);
        return false;
    }
    x11_ApplyCursor(*w);
    XFlush(x11_g.display);
    try {
        x11_g.windows.push_back(std::move(w));
    } catch (const std::bad_alloc&) {
        x11_FreeImage(*w);
        XDestroyWindow(x11_g.display, w->xid);
        XFlush(x11_g.display);
        return false;
    }
    return true;
}

namespace {

Atom SaverClaimAtom()
{
    if (!x11_g.saverClaim) {
        const std::string name = "_JITTERSTRIKE_SAVER_S" + std::to_string(x11_g.screen);
        x11_g.saverClaim = XInternAtom(x11_g.display, name.c_str(), False);
    }
    return x11_g.saverClaim;
}

} // namespace

// The claim is a selection: its owner is one of our windows, and it goes
// by itself when the window or the connection goes, also when the process
// dies. Looked at and taken under a server grab, so no other client's
// request comes between.
bool x11_TakeSaverClaim(Window owner)
{
    const Atom claim = SaverClaimAtom();
    XGrabServer(x11_g.display);
    const Window current = XGetSelectionOwner(x11_g.display, claim);
    const bool free = current == 0 || x11_FindX(current) != nullptr;
    if (current == 0) {
        XSetSelectionOwner(x11_g.display, claim, owner, CurrentTime);
    }
    const Window now = XGetSelectionOwner(x11_g.display, claim);
    XUngrabServer(x11_g.display);
    XFlush(x11_g.display);
    return free && now != 0 && (now == owner || x11_FindX(now) != nullptr);
}

// A window that owns the claim is going: another topmost window of ours,
// if there is one, keeps it.
void x11_PassSaverClaim(Window leaving)
{
    if (!x11_g.saverClaim || XGetSelectionOwner(x11_g.display, x11_g.saverClaim) != leaving) {
        return;
    }
    for (auto& other : x11_g.windows) {
        if (other->xid != leaving && other->topmost && other->alive) {
            XSetSelectionOwner(x11_g.display, x11_g.saverClaim, other->xid, CurrentTime);
            return;
        }
    }
    XSetSelectionOwner(x11_g.display, x11_g.saverClaim, 0, CurrentTime);
}

void X11DestroyWindow(HWND hwnd)
{
    auto it = std::find_if(x11_g.windows.begin(), x11_g.windows.end(),
                           [hwnd](const std::unique_ptr<x11_Window>& w) { return w->hwnd == hwnd; });
    if (it == x11_g.windows.end()) {
        return;
    }
    x11_DestroyX(**it);
    x11_g.windows.erase(it);
}

void X11ShowWindow(HWND hwnd, bool visible)
{
    x11_Window* w = x11_Find(hwnd);
    if (!w || !w->alive) {
        return;
    }
    if (visible) {
        // Ours to show again: seen unless the server says otherwise.
        w->unmapped = false;
        w->obscured = false;
        if (w->topmost) {
            XMapRaised(x11_g.display, w->xid);
            if (x11_g.wantGrab != w->xid && !w->noActivate) {
                x11_Grab(*w);
            }
        } else {
            if (w->onRoot) {
                XLowerWindow(x11_g.display, w->xid);
            }
            XMapWindow(x11_g.display, w->xid);
        }
    } else {
        if (x11_g.grabWindow == w->xid || x11_g.wantGrab == w->xid) {
            x11_Ungrab();
        }
        XUnmapWindow(x11_g.display, w->xid);
    }
    XFlush(x11_g.display);
}

void X11ResizeWindow(HWND hwnd, int width, int height)
{
    x11_Window* w = x11_Find(hwnd);
    if (!w) {
        return;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == w->width && height == w->height && w->image) {
        return;
    }
    if (w->alive) {
        x11_WaitForPut(*w);
        XResizeWindow(x11_g.display, w->xid, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
    }
    x11_FreeImage(*w);
    w->width = width;
    w->height = height;
    x11_MakeImage(*w);
    XFlush(x11_g.display);
}

bool X11NativeWindowRect(std::uintptr_t native, RECT* rect)
{
    if (!x11_g.display || native == 0 || native > 0x1FFFFFFFu || !rect) {
        return false;
    }
    const Window id = static_cast<Window>(native);
    x11_BeginTrap();
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(x11_g.display, id, &attributes);
    int rootX = 0, rootY = 0;
    Window child = 0;
    Bool translated = False;
    if (found) {
        translated = XTranslateCoordinates(x11_g.display, id, x11_g.root, 0, 0, &rootX, &rootY, &child);
    }
    if (x11_EndTrap() || !found || !translated) {
        return false;
    }
    rect->left = rootX - x11_g.primary.x;
    rect->top = rootY - x11_g.primary.y;
    rect->right = rect->left + attributes.width;
    rect->bottom = rect->top + attributes.height;
    return true;
}

// Our windows carry the window class as their WM_CLASS class, so another
// instance can find them by class and title as FindWindowA does.
void X11WindowClass(HWND hwnd, const char* className)
{
    x11_Window* w = x11_Find(hwnd);
    // Only top-level windows are for others to find: a preview inside a
    // window of someone else's (a daemon's, one per monitor) never stops
    // another start.
    if (!w || !w->alive || !className || w->foreignParent) {
        return;
    }
    XClassHint hint{};
    char name[] = "jitterstrike";
    hint.res_name = name;
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(x11_g.display, w->xid, &hint);
    XFlush(x11_g.display);
}

void X11WindowNoActivate(HWND hwnd)
{
    if (x11_Window* w = x11_Find(hwnd)) {
        w->noActivate = true;
    }
}

// Top-level windows are the root's children, or, under a reparenting
// window manager, the managed clients (WM_STATE) inside its frames. A child
// of any other window, such as a preview inside someone's pane, is not one.
std::uintptr_t X11FindForeignTopLevel(const char* className, const char* title)
{
    if (!x11_g.display || !className || !title) {
        return 0;
    }
    std::uintptr_t found = 0;
    x11_BeginTrap();
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x11_g.display, x11_g.root, &rootReturn, &parentReturn, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            std::vector<Window> candidates{children[i]};
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            Window r = 0, p = 0;
            if (!IsManagedClient(children[i]) && XQueryTree(x11_g.display, children[i], &r, &p, &inner, &innerCount)) {
                for (unsigned int k = 0; k < innerCount; ++k) {
                    if (IsManagedClient(inner[k])) {
                        candidates.push_back(inner[k]);
                    }
                }
            }
            if (inner) {
                XFree(inner);
            }
            for (Window id : candidates) {
                if (!x11_FindX(id) && HasClass(id, className) && HasTitle(id, title) && !HasProperty(id, kChildMark)) {
                    found = id;
                    break;
                }
            }
        }
        if (children) {
            XFree(children);
        }
    }
    x11_EndTrap();
    return found;
}

// A window for a preview to live in, as a normal top level with a close
// button: the window manager's close asks through WM_DELETE_WINDOW, and
// the answer (input.cpp) destroys it, which ends the preview inside.
namespace {

// The program's icon, for the window manager's title bar and task list:
// width, height, then the pixels as 0xAARRGGBB, each in a long, as Xlib
// carries 32-bit properties.
void SetIcon(Window id)
{
    std::vector<long> icon;
    icon.reserve(2 + std::size(kJitterstrikeIconArgb));
    icon.push_back(kJitterstrikeIconSize);
    icon.push_back(kJitterstrikeIconSize);
    for (std::uint32_t pixel : kJitterstrikeIconArgb) {
        icon.push_back(static_cast<long>(pixel));
    }
    XChangeProperty(x11_g.display, id, XInternAtom(x11_g.display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

} // namespace

std::uintptr_t X11CreateHostWindow(int width, int height, const char* title)
{
    if (!x11_g.display || width <= 0 || height <= 0) {
        return 0;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x11_g.display, x11_g.screen);
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(x11_g.display, x11_g.screen);
    x11_BeginTrap();
    const Window id = XCreateWindow(x11_g.display, x11_g.root, x11_g.primary.x, x11_g.primary.y,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height), 0, x11_g.depth,
                                    InputOutput, x11_g.visual, CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    if (x11_EndTrap() || !id) {
        return 0;
    }
    x11_SetTitle(id, title ? title : "");
    XClassHint hint{};
    char name[] = "jitterstrike";
    char className[] = "Jitterstrike";
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(x11_g.display, id, &hint);
    Atom protocols[] = {x11_g.wmDeleteWindow};
    XSetWMProtocols(x11_g.display, id, protocols, 1);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(x11_g.display, id, XInternAtom(x11_g.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    SetIcon(id);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PSize | PMinSize;
        size->width = width;
        size->height = height;
        size->min_width = 1;
        size->min_height = 1;
        XSetWMNormalHints(x11_g.display, id, size);
        XFree(size);
    }
    XMapWindow(x11_g.display, id);
    XFlush(x11_g.display);
    x11_g.hostWindows.push_back(id);
    return id;
}

std::uintptr_t X11RootWindow()
{
    return x11_g.display ? static_cast<std::uintptr_t>(x11_g.root) : 0;
}
