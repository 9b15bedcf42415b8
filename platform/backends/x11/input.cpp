// The X11 backend's input: grabs, the cursor, and X events translated
// into ours.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"
#include "platform/backends/shared/keysyms.h"

#include "platform/user/window_system.h"

#include <X11/XKBlib.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace {

constexpr std::uint64_t kGrabRetryMs = 100;
// A full-screen window that holds neither the keyboard nor the pointer
// for this long cannot be closed by the user (another client grabs both:
// a virtual-machine viewer, a remote desktop, a stuck menu), so the
// session ends, as on a stop signal, rather than keep the screen.
constexpr std::uint64_t kNoInputLimitMs = 5000;
constexpr std::uint64_t kRaiseSpacingMs = 250;

// Is a window that is not override-redirect (one a window manager stacks,
// or any ordinary client's) shown above ours? Override-redirect windows
// above it are left there: they are menus, tooltips or other topmost
// windows, and raising over those would only start a fight.
bool CoveredByOrdinaryWindow(Window ours)
{
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool covered = false;
    x11_BeginTrap();
    if (XQueryTree(x11_g.display, x11_g.root, &rootReturn, &parentReturn, &children, &count)) {
        bool above = false; // children come bottom first
        for (unsigned int i = 0; i < count && !covered; ++i) {
            if (children[i] == ours) {
                above = true;
                continue;
            }
            XWindowAttributes attributes{};
            if (above && XGetWindowAttributes(x11_g.display, children[i], &attributes) &&
                attributes.map_state == IsViewable && !attributes.override_redirect) {
                covered = true;
            }
        }
        if (children) {
            XFree(children);
        }
    }
    x11_EndTrap();
    return covered;
}

// Raises at most once in kRaiseSpacingMs; one asked for sooner waits for
// its moment in the housekeeping.
void RaiseWhenCovered(x11_Window& w)
{
    const std::uint64_t now = x11_MonotonicMs();
    if (now < x11_g.nextRaise) {
        x11_g.raiseLater = w.xid;
        return;
    }
    x11_g.raiseLater = 0;
    if (CoveredByOrdinaryWindow(w.xid)) {
        XRaiseWindow(x11_g.display, w.xid);
        XFlush(x11_g.display);
        x11_g.nextRaise = now + kRaiseSpacingMs;
    }
}

ws_Event Blank(ws_Event::Kind kind, HWND hwnd)
{
    ws_Event e{};
    e.kind = kind;
    e.window = hwnd;
    return e;
}

// The window keyboard and pointer input belongs to: the one the event
// names, or the grabbing window when the event went to none of ours.
x11_Window* InputWindow(Window xid)
{
    x11_Window* w = x11_FindX(xid);
    if (!w && x11_g.grabWindow) {
        w = x11_FindX(x11_g.grabWindow);
    }
    return w;
}

int VirtualKeyOf(XKeyEvent& key)
{
    KeySym sym = XLookupKeysym(&key, 0);
    // Keypad keys give their digit while Num Lock is on (and Shift is not held).
    if ((key.state & x11_g.numLockMask) && !(key.state & ShiftMask)) {
        KeySym shifted = XLookupKeysym(&key, 1);
        if (IsKeypadKey(shifted)) {
            sym = shifted;
        }
    }
    return ks_VirtualKeyFromKeysym(sym);
}

// Alt as the event's state tells it, or as our own record of the Alt keys
// tells it (synthetic input does not always set the state).
bool AltHeld(unsigned int state)
{
    if (state & Mod1Mask) {
        return true;
    }
    for (std::size_t i = 0; i < x11_g.keyDown.size(); ++i) {
        if (x11_g.keyDown[i] && x11_g.keyIsAlt[i]) {
            return true;
        }
    }
    return false;
}

// Without detectable auto-repeat a held key comes as release/press pairs
// with equal times: the release of such a pair is dropped and the press
// reported as a repeat.
bool IsRepeatRelease(XKeyEvent& key)
{
    if (x11_g.detectableRepeat || XEventsQueued(x11_g.display, QueuedAfterReading) == 0) {
        return false;
    }
    XEvent next{};
    XPeekEvent(x11_g.display, &next);
    return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
}

// --- where the pointer is ----------------------------------------------------
//
// Asking the server on every message would make a saver nobody sees cost
// the server a round trip per message. Every pointer event, and every key
// event, carries the pointer's root position; while we hold the pointer
// grab, or the pointer is inside one of our windows, every move comes to
// us as an event, so the last position told is where the pointer is. Out
// of those, the server is asked.

// Whether every move of the pointer reaches us now. The server ends a
// grab whose window is unmapped.
bool PointerTracked()
{
    if (x11_g.pointerGrabbed) {
        const x11_Window* w = x11_FindX(x11_g.grabWindow);
        if (w && w->alive && w->mapped) {
            return true;
        }
    }
    return x11_g.pointerInside;
}

// What a query or a warp told is newer than what events from before it
// tell; the events still say whether moves reach us.
void NotePointer(const XEvent& ev, int rootX, int rootY, Bool sameScreen)
{
    // The difference of serials wraps as they do.
    if (static_cast<long>(ev.xany.serial - x11_g.pointerSerial) < 0) {
        x11_g.pointerKnown = x11_g.pointerKnown && PointerTracked();
        return;
    }
    if (!sameScreen) {
        x11_g.pointerKnown = false; // on another screen: no position on ours
        return;
    }
    x11_g.pointerX = rootX;
    x11_g.pointerY = rootY;
    x11_g.pointerKnown = PointerTracked();
}

void NotePointerEvent(const XEvent& ev)
{
    switch (ev.type) {
    case KeyPress:
    case KeyRelease:
        NotePointer(ev, ev.xkey.x_root, ev.xkey.y_root, ev.xkey.same_screen);
        break;
    case ButtonPress:
    case ButtonRelease:
        NotePointer(ev, ev.xbutton.x_root, ev.xbutton.y_root, ev.xbutton.same_screen);
        break;
    case MotionNotify:
        NotePointer(ev, ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.same_screen);
        break;
    case EnterNotify:
    case LeaveNotify:
        if (x11_FindX(ev.xcrossing.window)) {
            // Entered with a grab starting: its moves go to whoever grabs.
            x11_g.pointerInside = ev.type == EnterNotify && ev.xcrossing.mode != NotifyGrab;
        }
        NotePointer(ev, ev.xcrossing.x_root, ev.xcrossing.y_root, ev.xcrossing.same_screen);
        break;
    case UnmapNotify:
    case DestroyNotify:
        // The pointer is in no unmapped window, and a grab held by it is gone.
        if (x11_FindX(ev.xany.window)) {
            x11_g.pointerInside = false;
            x11_g.pointerKnown = false;
        }
        break;
    default:
        break;
    }
}

bool Translate(XEvent& ev, ws_Event* out)
{
    NotePointerEvent(ev);
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        x11_Window* w = InputWindow(ev.xkey.window);
        if (!w) {
            return false;
        }
        const bool down = ev.type == KeyPress;
        if (!down && IsRepeatRelease(ev.xkey)) {
            return false;
        }
        const unsigned code = ev.xkey.keycode & 0xFFu;
        *out = Blank(down ? ws_Event::KeyDown : ws_Event::KeyUp, w->hwnd);
        out->vk = VirtualKeyOf(ev.xkey);
        out->repeat = down && x11_g.keyDown[code];
        out->alt = AltHeld(ev.xkey.state) || out->vk == VK_MENU;
        x11_g.keyDown[code] = down;
        x11_g.keyIsAlt[code] = out->vk == VK_MENU;
        return true;
    }
    case ButtonPress:
    case ButtonRelease: {
        // Buttons 4 and up are the wheel and the side buttons.
        static const int kButtons[] = {-1, 0, 2, 1};
        if (ev.xbutton.button < 1 || ev.xbutton.button > 3) {
            return false;
        }
        x11_Window* w = InputWindow(ev.xbutton.window);
        if (!w) {
            return false;
        }
        *out = Blank(ev.type == ButtonPress ? ws_Event::ButtonDown : ws_Event::ButtonUp, w->hwnd);
        out->button = kButtons[ev.xbutton.button];
        out->x = ev.xbutton.x_root - x11_g.primary.x;
        out->y = ev.xbutton.y_root - x11_g.primary.y;
        out->alt = AltHeld(ev.xbutton.state);
        return true;
    }
    case MotionNotify: {
        // Only the latest of a run of moves matters, as Windows coalesces them.
        if (XEventsQueued(x11_g.display, QueuedAfterReading) > 0) {
            XEvent next{};
            XPeekEvent(x11_g.display, &next);
            if (next.type == MotionNotify && next.xmotion.window == ev.xmotion.window) {
                return false;
            }
        }
        x11_Window* w = InputWindow(ev.xmotion.window);
        if (!w) {
            return false;
        }
        *out = Blank(ws_Event::MouseMove, w->hwnd);
        out->x = ev.xmotion.x_root - x11_g.primary.x;
        out->y = ev.xmotion.y_root - x11_g.primary.y;
        return true;
    }
    case FocusOut: {
        x11_Window* w = x11_FindX(ev.xfocus.window);
        if (!w || ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) {
            return false;
        }
        if (ev.xfocus.mode == NotifyUngrab && x11_g.grabWindow == w->xid) {
            // Our keyboard grab ended without us: take it again.
            x11_g.keyboardGrabbed = false;
            if (!x11_g.pointerGrabbed) {
                x11_g.grabWindow = 0;
            }
        } else if (x11_g.keyboardGrabbed && x11_g.grabWindow == w->xid) {
            // Keys still come to us through the grab; the focus comes back too.
            x11_g.retakeFocus = true;
            return false;
        }
        // Keys held now will send no release to us.
        x11_g.keyDown.fill(false);
        *out = Blank(ws_Event::FocusLost, w->hwnd);
        return true;
    }
    case Expose: {
        x11_Window* w = x11_FindX(ev.xexpose.window);
        if (w) {
            // What it showed straight from a bitmap is put from its own image.
            gdi_UpdateWindowPixels(w->hwnd);
            x11_PresentArea(*w, ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                        ev.xexpose.y + ev.xexpose.height);
        }
        return false;
    }
    case VisibilityNotify: {
        x11_Window* w = x11_FindX(ev.xvisibility.window);
        // Seen again: the window system paints it now, not at its next event.
        const bool wasObscured = w && w->obscured;
        if (w) {
            w->obscured = ev.xvisibility.state == VisibilityFullyObscured;
        }
        if (w && w->topmost && w->alive && ev.xvisibility.state != VisibilityUnobscured) {
            RaiseWhenCovered(*w);
        }
        if (wasObscured && !w->obscured) {
            *out = Blank(ws_Event::Kind{}, w->hwnd); // None, which Xlib has taken as a macro
            return true;
        }
        return false;
    }
    case MapNotify: {
        if (x11_Window* w = x11_FindX(ev.xmap.window)) {
            w->mapped = true;
            if (w->unmapped) {
                w->unmapped = false;
                *out = Blank(ws_Event::Kind{}, w->hwnd); // None, which Xlib has taken as a macro
                return true;
            }
        }
        return false;
    }
    case UnmapNotify: {
        if (x11_Window* w = x11_FindX(ev.xunmap.window)) {
            w->mapped = false;
            w->unmapped = true;
        }
        return false;
    }
    case ConfigureNotify: {
        const Window id = ev.xconfigure.window;
        for (auto& w : x11_g.windows) {
            if (w->foreignParent == id && ev.xconfigure.event == id &&
                (ev.xconfigure.width != w->parentWidth || ev.xconfigure.height != w->parentHeight)) {
                w->parentWidth = ev.xconfigure.width;
                w->parentHeight = ev.xconfigure.height;
                *out = Blank(ws_Event::NativeResized, w->hwnd);
                out->native = id;
                out->width = w->parentWidth;
                out->height = w->parentHeight;
                return true;
            }
        }
        return false;
    }
    case ClientMessage: {
        const Window id = ev.xclient.window;
        auto host = std::find(x11_g.hostWindows.begin(), x11_g.hostWindows.end(), id);
        if (host != x11_g.hostWindows.end() && ev.xclient.message_type == x11_g.wmProtocols &&
            ev.xclient.format == 32 && static_cast<Atom>(ev.xclient.data.l[0]) == x11_g.wmDeleteWindow) {
            // The close button of a window we hold a preview in: it goes,
            // and the preview inside follows it (DestroyNotify below).
            x11_g.hostWindows.erase(host);
            XDestroyWindow(x11_g.display, id);
            XFlush(x11_g.display);
        }
        return false;
    }
    case DestroyNotify: {
        const Window id = ev.xdestroywindow.window;
        if (ev.xdestroywindow.event == id) {
            x11_g.hostWindows.erase(std::remove(x11_g.hostWindows.begin(), x11_g.hostWindows.end(), id),
                                    x11_g.hostWindows.end());
        }
        if (x11_Window* own = x11_FindX(id)) {
            own->alive = false;
            own->putPending = false;
            if (x11_g.grabWindow == id) {
                x11_g.grabWindow = 0;
                x11_g.keyboardGrabbed = false;
                x11_g.pointerGrabbed = false;
            }
            if (x11_g.wantGrab == id) {
                x11_g.wantGrab = 0;
            }
        }
        if (ev.xdestroywindow.event != id) {
            return false; // the parent's copy of a child's destruction
        }
        for (auto& w : x11_g.windows) {
            if (w->foreignParent == id) {
                w->foreignParent = 0;
                *out = Blank(ws_Event::NativeGone, w->hwnd);
                out->native = id;
                return true;
            }
        }
        return false;
    }
    case MappingNotify:
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
            XRefreshKeyboardMapping(&ev.xmapping);
            x11_g.numLockMask = x11_QueryNumLockMask();
        }
        return false;
    default:
        x11_NoteMonitorEvent(ev);
        return false; // shared-memory completions among them
    }
}
} // namespace

unsigned int x11_QueryNumLockMask()
{
    unsigned int mask = 0;
    KeyCode numLock = XKeysymToKeycode(x11_g.display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(x11_g.display);
    if (!map) {
        return 0;
    }
    if (numLock != 0) {
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) {
                    mask |= 1u << mod;
                }
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

Cursor x11_EmptyCursor()
{
    if (!x11_g.emptyCursor) {
        static const char bits[1] = {0};
        Pixmap pixmap = XCreateBitmapFromData(x11_g.display, x11_g.root, bits, 1, 1);
        XColor black{};
        x11_g.emptyCursor = XCreatePixmapCursor(x11_g.display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(x11_g.display, pixmap);
    }
    return x11_g.emptyCursor;
}

void x11_ApplyCursor(x11_Window& w)
{
    if (!w.alive) {
        return;
    }
    if (x11_g.cursorVisible) {
        XUndefineCursor(x11_g.display, w.xid);
    } else {
        XDefineCursor(x11_g.display, w.xid, x11_EmptyCursor());
    }
}


void x11_Ungrab()
{
    x11_g.wantGrab = 0;
    x11_g.retakeFocus = false;
    if (x11_g.grabWindow) {
        if (x11_g.keyboardGrabbed) {
            XUngrabKeyboard(x11_g.display, CurrentTime);
        }
        if (x11_g.pointerGrabbed) {
            XUngrabPointer(x11_g.display, CurrentTime);
        }
        x11_g.grabWindow = 0;
        XFlush(x11_g.display);
    }
    x11_g.keyboardGrabbed = false;
    x11_g.pointerGrabbed = false;
    x11_g.bothRefusedSince = 0;
    x11_g.pointerKnown = false; // asked again until events tell
}

namespace {

// One try at what is not held yet. The grab is refused while another
// client holds one or before the window is viewable; the keyboard grab
// brings the focus with it, so keys reach us also once the grab is gone.
void TryGrab()
{
    x11_Window* w = x11_FindX(x11_g.wantGrab);
    if (!w || !w->alive) {
        x11_g.wantGrab = 0;
        return;
    }
    x11_BeginTrap();
    XWindowAttributes attributes{};
    const bool viewable = XGetWindowAttributes(x11_g.display, w->xid, &attributes) &&
                          attributes.map_state == IsViewable;
    if (viewable) {
        if (!x11_g.keyboardGrabbed) {
            x11_g.keyboardGrabbed = XGrabKeyboard(x11_g.display, w->xid, False, GrabModeAsync, GrabModeAsync,
                                                  CurrentTime) == GrabSuccess;
            x11_g.retakeFocus = x11_g.retakeFocus || x11_g.keyboardGrabbed;
        }
        if (!x11_g.pointerGrabbed) {
            x11_g.pointerGrabbed = XGrabPointer(x11_g.display, w->xid, False, x11_kPointerEvents, GrabModeAsync,
                                                GrabModeAsync, None,
                                                x11_g.cursorVisible ? None : x11_EmptyCursor(),
                                                CurrentTime) == GrabSuccess;
        }
        if (x11_g.retakeFocus && x11_g.keyboardGrabbed) {
            XSetInputFocus(x11_g.display, w->xid, RevertToParent, CurrentTime);
            x11_g.retakeFocus = false;
        }
    }
    x11_EndTrap();
    const std::uint64_t now = x11_MonotonicMs();
    if (x11_g.keyboardGrabbed || x11_g.pointerGrabbed) {
        x11_g.grabWindow = w->xid;
        x11_g.bothRefusedSince = 0;
    } else if (!viewable) {
        x11_g.bothRefusedSince = 0; // it covers nothing yet
    } else if (x11_g.bothRefusedSince == 0) {
        x11_g.bothRefusedSince = now;
    }
    x11_g.nextGrabTry = now + kGrabRetryMs;
}

bool GrabIncomplete()
{
    return x11_g.wantGrab != 0 && (!x11_g.keyboardGrabbed || !x11_g.pointerGrabbed || x11_g.retakeFocus);
}

} // namespace

// Tried once now and then again while the window is shown, never by
// waiting here: the saver runs without the grabs until it gets them.
void x11_Grab(x11_Window& w)
{
    if (x11_g.wantGrab != w.xid) {
        x11_Ungrab();
    }
    x11_g.wantGrab = w.xid;
    TryGrab();
}

std::uint64_t x11_Housekeeping()
{
    std::uint64_t due = UINT64_MAX;
    const std::uint64_t now = x11_MonotonicMs();
    if (GrabIncomplete()) {
        if (now >= x11_g.nextGrabTry) {
            TryGrab();
        }
        if (GrabIncomplete()) {
            due = std::min(due, x11_g.nextGrabTry);
        }
    }
    if (x11_g.raiseLater) {
        if (x11_Window* w = x11_FindX(x11_g.raiseLater); w && w->alive && w->topmost) {
            if (now >= x11_g.nextRaise) {
                RaiseWhenCovered(*w);
            }
            if (x11_g.raiseLater) {
                due = std::min(due, x11_g.nextRaise);
            }
        } else {
            x11_g.raiseLater = 0;
        }
    }
    return due;
}

bool X11WaitEvent(std::uint64_t deadline, ws_Event* out)
{
    if (!x11_g.display) {
        return false;
    }
    for (;;) {
        while (XPending(x11_g.display) > 0) {
            XEvent ev{};
            XNextEvent(x11_g.display, &ev);
            if (Translate(ev, out)) {
                return true;
            }
        }
        if (x11_MonitorsChanged()) {
            *out = Blank(ws_Event::DisplayChanged, nullptr);
            return true;
        }
        // Woken for the next look at the monitors as well.
        const std::uint64_t due = std::min(x11_Housekeeping(), x11_NextMonitorCheck());
        const std::uint64_t now = x11_MonotonicMs();
        if (x11_g.bothRefusedSince != 0 && now - x11_g.bothRefusedSince >= kNoInputLimitMs) {
            ws_Trace("no grab for %llu ms: another client holds the keyboard and the pointer",
                     static_cast<unsigned long long>(now - x11_g.bothRefusedSince));
            x11_g.bothRefusedSince = 0;
            *out = Blank(ws_Event::CloseAll, nullptr);
            return true;
        }
        // A stop signal ends the wait at once; the window system acts on it.
        if (now >= deadline || ws_StopPending()) {
            return false;
        }
        if (XPending(x11_g.display) > 0) {
            continue; // the housekeeping's replies brought events
        }
        const std::uint64_t until = std::min(deadline, due);
        int timeout = -1;
        if (until != UINT64_MAX) {
            timeout = static_cast<int>(std::min<std::uint64_t>(until > now ? until - now : 0, INT_MAX));
        }
        pollfd fds[2] = {{ConnectionNumber(x11_g.display), POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
        poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    }
}

void X11SetCursorVisible(bool visible)
{
    if (!x11_g.display) {
        x11_g.cursorVisible = visible;
        return;
    }
    if (x11_g.cursorVisible == visible) {
        return;
    }
    x11_g.cursorVisible = visible;
    for (auto& w : x11_g.windows) {
        x11_ApplyCursor(*w);
    }
    if (x11_g.grabWindow) {
        XChangeActivePointerGrab(x11_g.display, x11_kPointerEvents, visible ? None : x11_EmptyCursor(), CurrentTime);
    }
    XFlush(x11_g.display);
}

bool X11GetCursorPos(POINT* point)
{
    if (!x11_g.display || !point) {
        return false;
    }
    if (!x11_g.pointerKnown || !PointerTracked()) {
        Window rootReturn = 0, childReturn = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        const unsigned long serial = NextRequest(x11_g.display);
        if (!XQueryPointer(x11_g.display, x11_g.root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY,
                           &mask)) {
            return false;
        }
        x11_g.pointerSerial = serial;
        x11_g.pointerX = rootX;
        x11_g.pointerY = rootY;
        x11_g.pointerKnown = PointerTracked();
    }
    point->x = x11_g.pointerX - x11_g.primary.x;
    point->y = x11_g.pointerY - x11_g.primary.y;
    return true;
}

bool X11SetCursorPos(int x, int y)
{
    if (!x11_g.display) {
        return false;
    }
    const unsigned long serial = NextRequest(x11_g.display);
    XWarpPointer(x11_g.display, None, x11_g.root, 0, 0, 0, 0, x + x11_g.primary.x, y + x11_g.primary.y);
    XFlush(x11_g.display);
    // The server keeps the pointer on the screen.
    x11_g.pointerSerial = serial;
    x11_g.pointerX = std::clamp(x + x11_g.primary.x, 0, DisplayWidth(x11_g.display, x11_g.screen) - 1);
    x11_g.pointerY = std::clamp(y + x11_g.primary.y, 0, DisplayHeight(x11_g.display, x11_g.screen) - 1);
    x11_g.pointerKnown = PointerTracked();
    return true;
}
