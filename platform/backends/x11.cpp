// The X11 display backend: our windows as X windows, their pixels as
// (shared-memory) XImages, X input as our events.
#include "platform/user/backend.h"
#include "platform/w32/user.h"
#include "platform/backends/x11_keys.h"
#include "platform/backends/x11_internal.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One window with the memory behind it. What the server gets is in image; GDI draws there
// directly, or into converted when the visual's layout differs. usesShm decides how the memory is
// released. The windows are held by unique_ptr, so their addresses stay fixed.
struct X11Window {
    HWND hwnd = nullptr;
    Window xid = 0;
    Window foreignParent = 0;   // a parent that is not ours, watched for resizes and destruction
    int parentWidth = 0, parentHeight = 0;
    bool topmost = false;
    bool alive = true;          // false once the server destroyed the X window under us
    bool mapped = false;
    int width = 0, height = 0;  // as the window system asked; the X window is at least 1 x 1
    XImage* image = nullptr;
    // The shared-memory image keeps a pointer to this struct, so it has to stay in place as long
    // as the image.
    XShmSegmentInfo shm{};
    bool usesShm = false;
    // GDI's pixels when they cannot be the image's own memory (a visual
    // that is not 32-bit 0x00RRGGBB in our byte order).
    std::vector<std::uint32_t> converted;
    // The last shared-memory put: the segment is not drawn again until the
    // server has processed it.
    unsigned long putSerial = 0;
    bool putPending = false;
};

// What belongs to one connection. X11Open and X11Close both assign a fresh State, so no window,
// key or grab carries over to the next connection.
struct State {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    // Starts as whether the extension exists; cleared when the server cannot attach our memory,
    // after which windows use ordinary images.
    bool shmAvailable = false;
    bool directPixels = false;
    // The primary monitor in root coordinates. Its corner is the program's 0, 0: with the monitor
    // at x 1920, the program's 10 is the root's 1930.
    x11_Rect primary{};
    Cursor emptyCursor = 0;
    bool cursorVisible = true;
    Window grabWindow = 0;      // our window that holds the keyboard and pointer
    bool detectableRepeat = false;
    unsigned int numLockMask = 0;
    // Indexed by X key code, not by virtual key.
    std::array<bool, 256> keyDown{};
    std::array<bool, 256> keyIsAlt{};   // the key codes that went down as VK_MENU
    std::vector<std::unique_ptr<X11Window>> windows;
    Atom utf8String = 0;
};

State g;
// Counts errors and is not reset; a trap compares two readings of it.
int g_errorCount = 0;
// A single start value, so traps must not be nested: an inner one would overwrite the outer one's
// start.
int g_trapStart = 0;

// Replaces Xlib's default handler, which would end the process. Errors are thus ignored unless a
// trap looks at the count.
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

X11Window* Find(HWND hwnd)
{
    for (auto& w : g.windows) {
        if (w->hwnd == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

X11Window* FindX(Window xid)
{
    for (auto& w : g.windows) {
        if (w->xid == xid) {
            return w.get();
        }
    }
    return nullptr;
}

// Unaffected by changes to the wall clock. 2 s and 345678901 ns give 2345.
std::uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Takes less than 1000 ms, as the nanosecond field must stay below one second; 10 becomes
// 10000000. A signal can end the sleep early.
void SleepMs(int ms)
{
    timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Falls back to the whole screen when RandR is missing, no monitor is marked primary, or the
// request raises an X error, so the caller gets a rectangle in each case.
x11_Rect QueryPrimary()
{
    x11_Rect whole{0, 0, DisplayWidth(g.display, g.screen), DisplayHeight(g.display, g.screen)};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(g.display, &eventBase, &errorBase)) {
        return whole;
    }
    x11_Rect found = whole;
    x11_BeginTrap();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(g.display, g.root, True, &count);
    if (monitors) {
        for (int i = 0; i < count; ++i) {
            if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0) {
                found = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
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

// The map holds eight rows of max_keypermod key codes, one row for each modifier. Num Lock found
// in row 4 gives 1 << 4 = 16, which is Mod2Mask. The result is 0 when no modifier carries the key.
unsigned int QueryNumLockMask()
{
    unsigned int mask = 0;
    KeyCode numLock = XKeysymToKeycode(g.display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(g.display);
    if (!map) {
        return 0;
    }
    // Unused entries in the map are 0, so a missing Num Lock key would otherwise match them.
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

// GDI's pixels are 0x00RRGGBB words in our byte order; the image's memory
// can be them only when the visual lays pixels out the same way.
bool VisualMatchesPixels()
{
    if (g.visual->c_class != TrueColor || g.visual->red_mask != 0xFF0000 ||
        g.visual->green_mask != 0x00FF00 || g.visual->blue_mask != 0x0000FF) {
        return false;
    }
    // A 1 x 1 image without memory, made to read the pixel size and byte order Xlib uses for this
    // depth.
    XImage* probe = XCreateImage(g.display, g.visual, static_cast<unsigned>(g.depth), ZPixmap, 0,
                                 nullptr, 1, 1, 32, 0);
    if (!probe) {
        return false;
    }
    const std::uint32_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    // The integer 1 begins with byte 1 on a little-endian machine, which gives LSBFirst; on a
    // big-endian one its first byte is 0.
    const int hostOrder = first ? LSBFirst : MSBFirst;
    const bool match = probe->bits_per_pixel == 32 && probe->byte_order == hostOrder;
    XDestroyImage(probe);
    return match;
}

// Releases the pixels in the way they were obtained and may be called without an image. Callers
// with a live window run WaitForPut first, so the server is done with the segment.
void FreeImage(X11Window& w)
{
    if (!w.image) {
        return;
    }
    if (w.usesShm) {
        XShmDetach(g.display, &w.shm);
        // The memory belongs to shmdt below, so XDestroyImage is left no pointer to it.
        w.image->data = nullptr;
        XDestroyImage(w.image);
        shmdt(w.shm.shmaddr);
        w.shm = {};
        w.usesShm = false;
    } else {
        XDestroyImage(w.image); // frees the calloc'd data too
    }
    w.image = nullptr;
    w.converted.clear();
    w.converted.shrink_to_fit();
}

// Builds the image in steps and undoes the earlier ones when a step fails. Null sends MakeImage to
// an ordinary image; w.image is not touched here.
XImage* MakeShmImage(X11Window& w, int width, int height)
{
    XImage* image = XShmCreateImage(g.display, g.visual, static_cast<unsigned>(g.depth), ZPixmap,
                                    nullptr, &w.shm, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (!image) {
        return nullptr;
    }
    // Sized by bytes_per_line, which may include padding. 100 pixels of 4 bytes and 50 rows make
    // 400 * 50 = 20000 bytes.
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    w.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (w.shm.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* addr = shmat(w.shm.shmid, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(w.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    w.shm.shmaddr = static_cast<char*>(addr);
    w.shm.readOnly = False;
    image->data = w.shm.shmaddr;
    // A failed attach arrives later as an X error, so a trap is needed to see it. The XSync at its
    // end also ensures the server has handled the attach before the segment is marked for removal.
    x11_BeginTrap();
    XShmAttach(g.display, &w.shm);
    const bool failed = x11_EndTrap();
    // Marked for removal now: the segment goes when both sides detach,
    // also when the process dies without cleaning up.
    shmctl(w.shm.shmid, IPC_RMID, nullptr);
    if (failed) {
        // A server on another host cannot see our memory.
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(w.shm.shmaddr);
        w.shm = {};
        // Spares later windows the same failed attempt.
        g.shmAvailable = false;
        return nullptr;
    }
    w.usesShm = true;
    return image;
}

// Makes the pixels for w.width and w.height, at least 1 x 1. Any earlier image must be freed
// first, as the pointer is overwritten. On failure w.image stays null, and FillPixels and
// PresentArea then refuse to work.
bool MakeImage(X11Window& w)
{
    const int width = std::max(w.width, 1);
    const int height = std::max(w.height, 1);
    XImage* image = nullptr;
    if (g.shmAvailable) {
        image = MakeShmImage(w, width, height);
    }
    if (!image) {
        image = XCreateImage(g.display, g.visual, static_cast<unsigned>(g.depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (!image) {
            return false;
        }
        // From calloc, because XDestroyImage releases the data with free; the picture starts as
        // zeros.
        image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line),
                                                     static_cast<std::size_t>(height)));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
    }
    w.image = image;
    if (!g.directPixels) {
        // The row length is max(width, 1) pixels, the same value ConvertArea and FillPixels
        // compute as pitch.
        w.converted.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    return true;
}

// The segment may be drawn again once the server has processed the last
// put from it. Its completion event (or any reply) moves the last known
// processed request; only when none arrived yet is a round trip needed.
void WaitForPut(X11Window& w)
{
    if (!w.putPending) {
        return;
    }
    // With a put at serial 500, a last processed request of 480 costs an XSync, while 505 shows
    // that the put is done.
    if (LastKnownRequestProcessed(g.display) < w.putSerial) {
        XSync(g.display, False);
    }
    w.putPending = false;
}

// One channel of a 0x00RRGGBB pixel scaled into a visual's mask.
unsigned long ScaleChannel(std::uint32_t value8, unsigned long mask)
{
    // A zero mask has no set bit, and the search below would not end.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (!((mask >> shift) & 1u)) {
        ++shift;
    }
    // The largest value the channel can hold. For mask 0xF800 the shift is 11 and levels is 31.
    const unsigned long levels = mask >> shift;
    // Adding 127 rounds to the nearest level. With the same mask, 200 gives (6200 + 127) / 255 =
    // 24, shifted to 0xC000, and 255 gives the full 31.
    return ((value8 * levels + 127u) / 255u) << shift;
}

// Carries a rectangle from GDI's pixels into the image. The caller has already clipped it, so
// there are no bounds checks here. XPutPixel deals with the image's pixel size and byte order.
void ConvertArea(X11Window& w, int x0, int y0, int x1, int y1)
{
    const int pitch = std::max(w.width, 1);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = w.converted.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = row[x];
            unsigned long pixel = ScaleChannel((p >> 16) & 0xFFu, g.visual->red_mask) |
                                  ScaleChannel((p >> 8) & 0xFFu, g.visual->green_mask) |
                                  ScaleChannel(p & 0xFFu, g.visual->blue_mask);
            XPutPixel(w.image, x, y, pixel);
        }
    }
}

// Sends part of the image to the window. Right and bottom are exclusive, and the area is clipped
// to the window, so an empty or outside one ends here. A window the server destroyed is skipped,
// as requests naming it would raise X errors.
void PresentArea(X11Window& w, int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w.width);
    y1 = std::min(y1, w.height);
    if (!w.alive || !w.image || x0 >= x1 || y0 >= y1) {
        return;
    }
    if (!g.directPixels) {
        ConvertArea(w, x0, y0, x1, y1);
    }
    const unsigned width = static_cast<unsigned>(x1 - x0);
    const unsigned height = static_cast<unsigned>(y1 - y0);
    if (w.usesShm) {
        WaitForPut(w);
        // NextRequest names the serial the coming put will carry, so no other request may come
        // between the two lines.
        w.putSerial = NextRequest(g.display);
        // The final True asks for a completion event. Translate drops it, but its arrival advances
        // the last known processed request that WaitForPut reads.
        XShmPutImage(g.display, w.xid, g.gc, w.image, x0, y0, x0, y0, width, height, True);
        w.putPending = true;
    } else {
        XPutImage(g.display, w.xid, g.gc, w.image, x0, y0, x0, y0, width, height);
    }
    // Without the flush the put could sit in Xlib's output buffer until something else sends it.
    XFlush(g.display);
}

// Made at first use and kept until X11Close. The one-pixel bitmap of zeros serves as shape and as
// mask, and a zero mask bit draws nothing. The pixmap can be freed at once; the cursor does not
// depend on it.
Cursor EmptyCursor()
{
    if (!g.emptyCursor) {
        static const char bits[1] = {0};
        Pixmap pixmap = XCreateBitmapFromData(g.display, g.root, bits, 1, 1);
        XColor black{};
        g.emptyCursor = XCreatePixmapCursor(g.display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(g.display, pixmap);
    }
    return g.emptyCursor;
}

// Sends the cursor choice for one window without flushing; callers do that. An undefined cursor
// means the window shows its parent's.
void ApplyCursor(X11Window& w)
{
    if (!w.alive) {
        return;
    }
    if (g.cursorVisible) {
        XUndefineCursor(g.display, w.xid);
    } else {
        XDefineCursor(g.display, w.xid, EmptyCursor());
    }
}

// Shared by the window's event mask, the pointer grab and its later change, so a grab delivers the
// same pointer events as the window does.
constexpr long kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// Acts when grabWindow is set, which one successful grab of the two is enough for. Releasing the
// one we do not hold has no effect.
void Ungrab()
{
    if (g.grabWindow) {
        XUngrabKeyboard(g.display, CurrentTime);
        XUngrabPointer(g.display, CurrentTime);
        g.grabWindow = 0;
        XFlush(g.display);
    }
}

// The grab is refused while another client holds one or before the window
// is viewable; it is retried for a moment, and the saver runs without it
// rather than hang.
void Grab(X11Window& w)
{
    // One second in steps of about 10 ms. The end is tested after the attempt, so at least one is
    // made.
    const std::uint64_t giveUp = MonotonicMs() + 1000;
    bool keyboard = false;
    bool pointer = false;
    for (;;) {
        // The request waits for a reply, so a map request still buffered is sent too. The window's
        // state is read from the server and not from MapNotify, because no events are processed in
        // this loop.
        XWindowAttributes attributes{};
        const bool viewable = XGetWindowAttributes(g.display, w.xid, &attributes) &&
                              attributes.map_state == IsViewable;
        if (viewable) {
            // Each grab is tried until it succeeds and is then kept. If the keyboard is granted at
            // once and the pointer refused, later rounds ask for the pointer alone.
            if (!keyboard) {
                keyboard = XGrabKeyboard(g.display, w.xid, False, GrabModeAsync, GrabModeAsync,
                                         CurrentTime) == GrabSuccess;
            }
            if (!pointer) {
                pointer = XGrabPointer(g.display, w.xid, False, kPointerEvents, GrabModeAsync,
                                       GrabModeAsync, None,
                                       g.cursorVisible ? None : EmptyCursor(),
                                       CurrentTime) == GrabSuccess;
            }
        }
        if ((keyboard && pointer) || MonotonicMs() >= giveUp) {
            break;
        }
        SleepMs(10);
    }
    // One of the two is enough to record the window, so that Ungrab releases it later.
    if (keyboard || pointer) {
        g.grabWindow = w.xid;
    }
}

// The pixels GDI draws into for a window.
bool FillPixels(X11Window& w, gdi_Pixels* out)
{
    if (!w.image) {
        return false;
    }
    // The caller is about to draw; without the wait it could change pixels the server is still
    // reading.
    WaitForPut(w);
    if (g.directPixels) {
        out->bits = reinterpret_cast<std::uint32_t*>(w.image->data);
        out->pitch = w.image->bytes_per_line;
    } else {
        out->bits = w.converted.data();
        // In bytes, four for each pixel, and with a minimum of one pixel as in MakeImage.
        out->pitch = std::max(w.width, 1) * 4;
    }
    // The size as asked, which may be 0 although the memory holds at least one pixel.
    out->width = w.width;
    out->height = w.height;
    return true;
}

// The zeroed start lets Translate set just the fields that matter to an event.
ws_Event Blank(ws_Event::Kind kind, HWND hwnd)
{
    ws_Event e{};
    e.kind = kind;
    e.window = hwnd;
    return e;
}

// The window keyboard and pointer input belongs to: the one the event
// names, or the grabbing window when the event went to none of ours.
X11Window* InputWindow(Window xid)
{
    X11Window* w = FindX(xid);
    if (!w && g.grabWindow) {
        w = FindX(g.grabWindow);
    }
    return w;
}

int VirtualKeyOf(XKeyEvent& key)
{
    // Index 0 is the unshifted symbol, so a and A come out as the same key.
    KeySym sym = XLookupKeysym(&key, 0);
    // Keypad keys give their digit while Num Lock is on (and Shift is not held).
    if ((key.state & g.numLockMask) && !(key.state & ShiftMask)) {
        KeySym shifted = XLookupKeysym(&key, 1);
        // Limits the change to the keypad. Key 7 there has KP_Home at index 0 and KP_7 at index 1:
        // Num Lock alone selects KP_7, Num Lock with Shift leaves KP_Home. Letter keys keep their
        // index 0.
        if (IsKeypadKey(shifted)) {
            sym = shifted;
        }
    }
    return x11_VirtualKeyFromKeysym(sym);
}

// Alt as the event's state tells it, or as our own record of the Alt keys
// tells it (synthetic input does not always set the state).
bool AltHeld(unsigned int state)
{
    if (state & Mod1Mask) {
        return true;
    }
    for (std::size_t i = 0; i < g.keyDown.size(); ++i) {
        if (g.keyDown[i] && g.keyIsAlt[i]) {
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
    // The queue test comes first because XPeekEvent would block on an empty queue.
    if (g.detectableRepeat || XEventsQueued(g.display, QueuedAfterReading) == 0) {
        return false;
    }
    XEvent next{};
    XPeekEvent(g.display, &next);
    // A release of code 38 at time 1000 followed by a press of 38 at 1000 is a repeat; a different
    // time or key makes it a real release.
    return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
}

// Returns true when it has filled out with an event for the program. False means the X event was
// dropped or fully handled here, such as an expose, and X11WaitEvent goes on to the next one.
bool Translate(XEvent& ev, ws_Event* out)
{
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        X11Window* w = InputWindow(ev.xkey.window);
        if (!w) {
            return false;
        }
        const bool down = ev.type == KeyPress;
        // Dropping the release leaves keyDown set, and that is what marks the press that follows
        // as a repeat.
        if (!down && IsRepeatRelease(ev.xkey)) {
            return false;
        }
        const unsigned code = ev.xkey.keycode & 0xFFu;
        *out = Blank(down ? ws_Event::KeyDown : ws_Event::KeyUp, w->hwnd);
        out->vk = VirtualKeyOf(ev.xkey);
        // Reads the old state, so it must come before keyDown is updated below.
        out->repeat = down && g.keyDown[code];
        // The X state describes the modifiers before this event, so pressing Alt itself needs the
        // second test.
        out->alt = AltHeld(ev.xkey.state) || out->vk == VK_MENU;
        g.keyDown[code] = down;
        g.keyIsAlt[code] = out->vk == VK_MENU;
        return true;
    }
    case ButtonPress:
    case ButtonRelease: {
        // Buttons 4 and up are the wheel and the side buttons.
        static const int kButtons[] = {-1, 0, 2, 1};
        // Also keeps the table index in range. X buttons 1, 2 and 3 (left, middle, right) become
        // 0, 2 and 1.
        if (ev.xbutton.button < 1 || ev.xbutton.button > 3) {
            return false;
        }
        X11Window* w = InputWindow(ev.xbutton.window);
        if (!w) {
            return false;
        }
        *out = Blank(ev.type == ButtonPress ? ws_Event::ButtonDown : ws_Event::ButtonUp, w->hwnd);
        out->button = kButtons[ev.xbutton.button];
        // Root coordinates are made relative to the primary monitor: 2020 on a monitor at 1920
        // gives 100.
        out->x = ev.xbutton.x_root - g.primary.x;
        out->y = ev.xbutton.y_root - g.primary.y;
        out->alt = AltHeld(ev.xbutton.state);
        return true;
    }
    case MotionNotify: {
        // Only the latest of a run of moves matters, as Windows coalesces them.
        if (XEventsQueued(g.display, QueuedAfterReading) > 0) {
            XEvent next{};
            XPeekEvent(g.display, &next);
            // Just the next event is looked at, so a move before a click is still reported and the
            // order of the two is kept.
            if (next.type == MotionNotify && next.xmotion.window == ev.xmotion.window) {
                return false;
            }
        }
        X11Window* w = InputWindow(ev.xmotion.window);
        if (!w) {
            return false;
        }
        *out = Blank(ws_Event::MouseMove, w->hwnd);
        out->x = ev.xmotion.x_root - g.primary.x;
        out->y = ev.xmotion.y_root - g.primary.y;
        return true;
    }
    case FocusOut: {
        X11Window* w = FindX(ev.xfocus.window);
        // The focus moving to a child of the window, or a notice concerning just the pointer's
        // position, is not a loss.
        if (!w || ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) {
            return false;
        }
        // The grab has ended, so the record of it goes; the loss is still reported.
        if (ev.xfocus.mode == NotifyUngrab && g.grabWindow == w->xid) {
            g.grabWindow = 0;
        } else if (ev.xfocus.mode == NotifyWhileGrabbed && g.grabWindow == w->xid) {
            return false; // keys still come to us through the grab
        }
        // Keys held now will send no release to us.
        g.keyDown.fill(false);
        *out = Blank(ws_Event::FocusLost, w->hwnd);
        return true;
    }
    case Expose: {
        X11Window* w = FindX(ev.xexpose.window);
        if (w) {
            // The image still holds the last picture, so an exposed area is copied again without
            // asking the program to paint. X gives position and size; PresentArea takes exclusive
            // edges.
            PresentArea(*w, ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                        ev.xexpose.y + ev.xexpose.height);
        }
        return false;
    }
    case VisibilityNotify: {
        X11Window* w = FindX(ev.xvisibility.window);
        // Topmost windows bypass the window manager, so they raise themselves again when something
        // covers them.
        if (w && w->topmost && ev.xvisibility.state != VisibilityUnobscured) {
            XRaiseWindow(g.display, w->xid);
        }
        return false;
    }
    case MapNotify: {
        if (X11Window* w = FindX(ev.xmap.window)) {
            w->mapped = true;
        }
        return false;
    }
    case UnmapNotify: {
        if (X11Window* w = FindX(ev.xunmap.window)) {
            w->mapped = false;
        }
        return false;
    }
    case ConfigureNotify: {
        const Window id = ev.xconfigure.window;
        for (auto& w : g.windows) {
            // Requiring event and window to be the same id accepts the parent's own notice alone.
            // Moves without a new size pass unreported.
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
    case DestroyNotify: {
        const Window id = ev.xdestroywindow.window;
        // Further requests for the window would fail, so it is marked dead. A pending put has
        // nothing left to wait for, and the grab ended with the window. The entry stays in the
        // list until the program destroys it.
        if (X11Window* own = FindX(id)) {
            own->alive = false;
            own->putPending = false;
            if (g.grabWindow == id) {
                g.grabWindow = 0;
            }
        }
        if (ev.xdestroywindow.event != id) {
            return false; // the parent's copy of a child's destruction
        }
        for (auto& w : g.windows) {
            if (w->foreignParent == id) {
                // Cleared so that DestroyX does not send a request for a window that is gone.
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
            // A new mapping can move Num Lock to another modifier.
            g.numLockMask = QueryNumLockMask();
        }
        return false;
    default:
        return false; // shared-memory completions among them
    }
}

// --- the table's functions ---------------------------------------------------

bool X11Open()
{
    // A second call keeps the open connection.
    if (g.display) {
        return true;
    }
    // Installed before connecting, so they are in place for the first request.
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    g = State{};
    // Set before the queries below, since they and the error traps use g.display. The visual and
    // depth must likewise precede VisualMatchesPixels.
    g.display = display;
    g.screen = DefaultScreen(display);
    g.root = RootWindow(display, g.screen);
    g.visual = DefaultVisual(display, g.screen);
    g.depth = DefaultDepth(display, g.screen);
    g.gc = XCreateGC(display, g.root, 0, nullptr);
    g.utf8String = XInternAtom(display, "UTF8_STRING", False);
    g.directPixels = VisualMatchesPixels();
    // Says that the extension exists, not that it works here; a server on another machine is found
    // out in MakeShmImage.
    g.shmAvailable = XShmQueryExtension(display) == True;
    Bool supported = False;
    // With this a held key sends presses without releases between them. Where it is not supported,
    // IsRepeatRelease filters the pairs.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    g.detectableRepeat = supported == True;
    g.numLockMask = QueryNumLockMask();
    g.primary = QueryPrimary();
    return true;
}

// Releases what a window holds, in order: the pending put is finished before its memory goes, and
// the grab ends before its window does. For a dead window the steps that name its X id are
// skipped. Removing the entry from g.windows is left to the caller.
void DestroyX(X11Window& w)
{
    if (w.alive) {
        WaitForPut(w);
    }
    if (g.grabWindow == w.xid) {
        Ungrab();
    }
    FreeImage(w);
    if (w.foreignParent) {
        // Stop watching a window that is not ours.
        XSelectInput(g.display, w.foreignParent, NoEventMask);
    }
    if (w.alive) {
        XDestroyWindow(g.display, w.xid);
    }
    XFlush(g.display);
}

// Everything made on the connection goes before the connection itself. The fresh State at the end
// leaves display null, which X11Open takes as leave to connect again.
void X11Close()
{
    if (!g.display) {
        return;
    }
    Ungrab();
    for (auto& w : g.windows) {
        DestroyX(*w);
    }
    g.windows.clear();
    if (g.emptyCursor) {
        XFreeCursor(g.display, g.emptyCursor);
    }
    XFreeGC(g.display, g.gc);
    XCloseDisplay(g.display);
    g = State{};
}

void X11ScreenSize(int* width, int* height)
{
    *width = g.display ? g.primary.width : 0;
    *height = g.display ? g.primary.height : 0;
}

// Creates an unmapped window under one of three parents: the root, a foreign X window, or one of
// ours. It joins g.windows at the very end, so a failure on the way leaves no entry behind.
bool X11CreateWindow(HWND hwnd, HWND parent, std::uintptr_t parentNative, int x, int y, int width,
                  int height, bool topmost, const char* title)
{
    if (!g.display || !hwnd || Find(hwnd)) {
        return false;
    }
    Window parentX = g.root;
    // Under the root the position is offset by the primary monitor: x 0 becomes 1920 when that
    // monitor starts there. Positions inside a parent are taken as they are.
    int px = x + g.primary.x;
    int py = y + g.primary.y;
    XWindowAttributes parentAttributes{};
    if (parentNative) {
        // X ids are 29 bits; anything larger cannot be a window.
        if (parentNative > 0x1FFFFFFFu) {
            return false;
        }
        parentX = static_cast<Window>(parentNative);
        // The id comes from outside and may name no window; the trap turns the X error into a
        // plain refusal.
        x11_BeginTrap();
        const Status found = XGetWindowAttributes(g.display, parentX, &parentAttributes);
        if (x11_EndTrap() || !found) {
            return false;
        }
        px = x;
        py = y;
    } else if (parent) {
        X11Window* ours = Find(parent);
        if (!ours || !ours->alive) {
            return false;
        }
        parentX = ours->xid;
        px = x;
        py = y;
    }
    auto w = std::make_unique<X11Window>();
    w->hwnd = hwnd;
    // A child window cannot be topmost, whatever was asked.
    w->topmost = topmost && parentX == g.root;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(g.display, g.screen);
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(g.display, g.screen);
    // Keeps the window manager from placing, framing or restacking a topmost window.
    attributes.override_redirect = w->topmost ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | kPointerEvents | FocusChangeMask |
                            StructureNotifyMask | ExposureMask |
                            (w->topmost ? VisibilityChangeMask : 0);
    // Visual, colormap and border set explicitly, so a parent of another
    // depth (a compositing host's) still takes our window.
    x11_BeginTrap();
    // X refuses a width or height of 0, hence the minimum of 1. The size as asked stays in
    // w->width and w->height.
    w->xid = XCreateWindow(g.display, parentX, px, py, static_cast<unsigned>(std::max(width, 1)),
                           static_cast<unsigned>(std::max(height, 1)), 0, g.depth, InputOutput,
                           g.visual, CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask,
                           &attributes);
    if (parentNative) {
        // Event masks are kept per client, so the parent's owner loses nothing. This mask brings
        // the resize and destruction notices Translate turns into NativeResized and NativeGone.
        XSelectInput(g.display, parentX, StructureNotifyMask);
    }
    // Xlib picks the id itself, so a nonzero one does not show success; the trap does.
    if (x11_EndTrap() || !w->xid) {
        if (w->xid) {
            XDestroyWindow(g.display, w->xid);
        }
        if (parentNative) {
            XSelectInput(g.display, parentX, NoEventMask);
        }
        return false;
    }
    if (parentNative) {
        w->foreignParent = parentX;
        // The size known at creation is the baseline, so a first notice with the same size is not
        // reported as a resize.
        w->parentWidth = parentAttributes.width;
        w->parentHeight = parentAttributes.height;
    }
    if (title) {
        x11_SetTitle(w->xid, title);
    }
    XClassHint hint{};
    char name[] = "jitterstrike";
    char className[] = "Jitterstrike";
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(g.display, w->xid, &hint);
    // Xlib reads format 32 data as an array of long, even where long has 64 bits.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(g.display, w->xid, XInternAtom(g.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (!MakeImage(*w)) {
        XDestroyWindow(g.display, w->xid);
        return false;
    }
    ApplyCursor(*w);
    XFlush(g.display);
    g.windows.push_back(std::move(w));
    return true;
}

// An unknown handle is ignored.
void X11DestroyWindow(HWND hwnd)
{
    auto it = std::find_if(g.windows.begin(), g.windows.end(),
                           [hwnd](const std::unique_ptr<X11Window>& w) { return w->hwnd == hwnd; });
    if (it == g.windows.end()) {
        return;
    }
    DestroyX(**it);
    g.windows.erase(it);
}

// Showing a topmost window also takes keyboard and pointer, which can block for up to a second in
// Grab. Hiding gives them back before the unmap.
void X11ShowWindow(HWND hwnd, bool visible)
{
    X11Window* w = Find(hwnd);
    if (!w || !w->alive) {
        return;
    }
    if (visible) {
        if (w->topmost) {
            XMapRaised(g.display, w->xid);
            if (g.grabWindow != w->xid) {
                Grab(*w);
            }
        } else {
            XMapWindow(g.display, w->xid);
        }
    } else {
        if (g.grabWindow == w->xid) {
            Ungrab();
        }
        XUnmapWindow(g.display, w->xid);
    }
    XFlush(g.display);
}

// Replaces the image, so the old picture is lost and the new one starts as zeros. Drawing pointers
// handed out earlier by X11WindowPixels are invalid afterwards.
void X11ResizeWindow(HWND hwnd, int width, int height)
{
    X11Window* w = Find(hwnd);
    if (!w) {
        return;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size still goes on when there is no image, so a failed MakeImage is tried
    // again.
    if (width == w->width && height == w->height && w->image) {
        return;
    }
    if (w->alive) {
        // The segment is freed below, so the server must be done with it.
        WaitForPut(*w);
        XResizeWindow(g.display, w->xid, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
    }
    FreeImage(*w);
    w->width = width;
    w->height = height;
    MakeImage(*w);
    XFlush(g.display);
}

bool X11WindowPixels(HWND hwnd, gdi_Pixels* out)
{
    X11Window* w = Find(hwnd);
    return w && out && FillPixels(*w, out);
}

void X11Present(HWND hwnd, const RECT* area)
{
    X11Window* w = Find(hwnd);
    if (!w) {
        return;
    }
    if (area) {
        PresentArea(*w, area->left, area->top, area->right, area->bottom);
    } else {
        PresentArea(*w, 0, 0, w->width, w->height);
    }
}

// Gives a foreign window's rectangle in the program's coordinates. Both requests share one trap,
// because the window can vanish between them; out values are written after it has passed.
bool X11NativeWindowRect(std::uintptr_t native, RECT* rect)
{
    if (!g.display || native == 0 || native > 0x1FFFFFFFu || !rect) {
        return false;
    }
    const Window id = static_cast<Window>(native);
    x11_BeginTrap();
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(g.display, id, &attributes);
    int rootX = 0, rootY = 0;
    Window child = 0;
    Bool translated = False;
    if (found) {
        translated = XTranslateCoordinates(g.display, id, g.root, 0, 0, &rootX, &rootY, &child);
    }
    if (x11_EndTrap() || !found || !translated) {
        return false;
    }
    // A window of 300 x 200 at root 2020, 50 with the primary monitor at 1920, 0 gives left 100,
    // top 50, right 400 and bottom 250.
    rect->left = rootX - g.primary.x;
    rect->top = rootY - g.primary.y;
    rect->right = rect->left + attributes.width;
    rect->bottom = rect->top + attributes.height;
    return true;
}

std::uint64_t X11Now()
{
    return MonotonicMs();
}

// Waits for the next event the program should see. False means the deadline passed or there is no
// connection; UINT64_MAX waits without limit.
bool X11WaitEvent(std::uint64_t deadline, ws_Event* out)
{
    if (!g.display) {
        return false;
    }
    for (;;) {
        // The queue is emptied before sleeping, because events Xlib has already read would not
        // wake poll. XPending also flushes our requests. Since the deadline is tested afterwards,
        // a past one still delivers what is waiting.
        while (XPending(g.display) > 0) {
            XEvent ev{};
            XNextEvent(g.display, &ev);
            if (Translate(ev, out)) {
                return true;
            }
        }
        const std::uint64_t now = MonotonicMs();
        if (now >= deadline) {
            return false;
        }
        int timeout = -1;
        if (deadline != UINT64_MAX) {
            // A deadline of 5000 at time 4984 waits 16 ms. Longer spans are capped at what poll's
            // int can hold, and the loop then waits again.
            timeout = static_cast<int>(std::min<std::uint64_t>(deadline - now, INT_MAX));
        }
        pollfd fd{ConnectionNumber(g.display), POLLIN, 0};
        // The result is not needed: after input, a timeout or a signal the loop checks queue and
        // clock again.
        poll(&fd, 1, timeout);
    }
}

void X11SetCursorVisible(bool visible)
{
    if (!g.display) {
        g.cursorVisible = visible;
        return;
    }
    if (g.cursorVisible == visible) {
        return;
    }
    g.cursorVisible = visible;
    for (auto& w : g.windows) {
        ApplyCursor(*w);
    }
    if (g.grabWindow) {
        // An active pointer grab shows its own cursor, so changing the windows' cursors would not
        // be enough.
        XChangeActivePointerGrab(g.display, kPointerEvents, visible ? None : EmptyCursor(), CurrentTime);
    }
    XFlush(g.display);
}

bool X11GetCursorPos(POINT* point)
{
    if (!g.display || !point) {
        return false;
    }
    Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // Fails when the pointer is on another X screen.
    if (!XQueryPointer(g.display, g.root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY, &mask)) {
        return false;
    }
    point->x = rootX - g.primary.x;
    point->y = rootY - g.primary.y;
    return true;
}

bool X11SetCursorPos(int x, int y)
{
    if (!g.display) {
        return false;
    }
    // No source window makes the move unconditional, and the root as destination makes the
    // position absolute.
    XWarpPointer(g.display, None, g.root, 0, 0, 0, 0, x + g.primary.x, y + g.primary.y);
    XFlush(g.display);
    return true;
}

// Our windows carry the window class as their WM_CLASS class, so another
// instance can find them by class and title as FindWindowA does.
void X11WindowClass(HWND hwnd, const char* className)
{
    X11Window* w = Find(hwnd);
    if (!w || !w->alive || !className) {
        return;
    }
    XClassHint hint{};
    char name[] = "jitterstrike";
    hint.res_name = name;
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(g.display, w->xid, &hint);
    XFlush(g.display);
}

// Compares a window's title byte for byte. The UTF-8 property is asked first, and WM_NAME counts
// when the first one is absent. The length 1024 is in units of 32 bits, so up to 4096 bytes are
// read.
bool HasTitle(Window id, const char* title)
{
    bool match = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        if (XGetWindowProperty(g.display, id, XInternAtom(g.display, property, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success && data) {
            // The stored text has a length and is compared by it; equal lengths come first so that
            // memcmp stays within both.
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

// Compares the class part alone. XGetClassHint allocates both strings, so both are freed whatever
// the result.
bool HasClass(Window id, const char* className)
{
    XClassHint hint{};
    if (!XGetClassHint(g.display, id, &hint)) {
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

// Top-level windows are the root's children, or one level below them
// under a window manager's frames.
std::uintptr_t X11FindForeignTopLevel(const char* className, const char* title)
{
    if (!g.display || !className || !title) {
        return 0;
    }
    std::uintptr_t found = 0;
    // Windows of other programs can vanish between being listed and being read. The trap's result
    // is not used: such a window simply does not match.
    x11_BeginTrap();
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(g.display, g.root, &rootReturn, &parentReturn, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            // The child itself is tried first, then its own children, one level deep.
            std::vector<Window> candidates{children[i]};
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            Window r = 0, p = 0;
            if (XQueryTree(g.display, children[i], &r, &p, &inner, &innerCount)) {
                candidates.insert(candidates.end(), inner, inner + innerCount);
                if (inner) {
                    XFree(inner);
                }
            }
            for (Window id : candidates) {
                // Our own windows are left out, so an instance does not find itself. Class and
                // title must both match, and the first hit ends the search.
                if (!FindX(id) && HasClass(id, className) && HasTitle(id, title)) {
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

int X11MessageBox(HWND owner, const char* text, const char* caption)
{
    return x11_MessageBox(owner, text ? text : "", caption ? caption : "");
}

} // namespace

// --- shared with the other X11 files ------------------------------------------

Display* x11_Display()
{
    return g.display;
}

// The XSync has errors from earlier requests counted before the start value is taken, so they are
// not blamed on the trapped ones.
void x11_BeginTrap()
{
    if (g.display) {
        XSync(g.display, False);
    }
    g_trapStart = g_errorCount;
}

// Xlib sends requests without waiting for their errors; this XSync brings them in before the
// comparison. A count of 3 at the start and 4 now returns true.
bool x11_EndTrap()
{
    if (g.display) {
        XSync(g.display, False);
    }
    return g_errorCount != g_trapStart;
}

x11_Rect x11_PrimaryRect()
{
    return g.primary;
}

// Gives 0 for an unknown window and for one the server has destroyed.
Window x11_WindowOf(HWND window)
{
    X11Window* w = Find(window);
    return w && w->alive ? w->xid : 0;
}

// Stores the bytes without the closing zero, since a property carries its own length.
void x11_SetUtf8Property(Window window, const char* name, const char* text)
{
    XChangeProperty(g.display, window, XInternAtom(g.display, name, False), g.utf8String, 8,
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
    if (Xutf8TextListToTextProperty(g.display, list, 1, XStdICCTextStyle, &text) == Success) {
        XSetWMName(g.display, window, &text);
        XFree(text.value);
    } else {
        x11_SetUtf8Property(window, "WM_NAME", titleUtf8);
    }
}

// The entries are matched to ws_Backend's members by position, so their order must follow that
// struct. The functions themselves have internal linkage, and this table is how other files reach
// them.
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
};
