// The message box on X11: a small dialog window with the caption as its
// title, the text drawn with Xft in a font that has Japanese, and an OK
// button. The text is also kept in a property so it can be read back.
#include "platform/w32/user.h"
#include "platform/user/window_system.h"
#include "platform/backends/x11/internal.h"
#include "platform/backends/shared/msgbox_layout.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shows a modal dialog on X11 and holds the caller until it is dismissed. x11_MessageBox carries
// one Box through the whole run: the font comes first, the layout measures the text with it, and
// only then is there a size to create the window with; the GC and the Xft drawing surface need
// that window. Run then takes the events of this window alone, repaints from the stored layout and
// returns when the box should close. Everything made for the box is released before the call
// returns.
constexpr int kPadding = mb_kPadding;
constexpr int kButtonWidth = mb_kButtonWidth;
constexpr int kButtonHeight = mb_kButtonHeight;

// Holds no cleanup of its own: x11_MessageBox creates and releases the X resources. A null font is
// a valid state, which the drawing and measuring code checks for.
struct Box {
    Display* display = nullptr;
    Window window = 0;
    XftFont* font = nullptr;
    XftDraw* draw = nullptr;
    XftColor text{}, face{}, background{}, border{};
    GC gc = nullptr;
    std::vector<std::string> lines;
    int width = 0, height = 0;
    int lineHeight = 0;
    int buttonX = 0, buttonY = 0;
    // True from a Button1 press on OK until that button is released, wherever the pointer is by
    // then.
    bool pressed = false;
};

// Measures by the pen's advance, not by the inked area, so trailing spaces count towards the
// width. Without a font each line measures 0.
int TextWidth(const Box& box, const std::string& line)
{
    if (!box.font || line.empty()) {
        return 0;
    }
    XGlyphInfo extents{};
    XftTextExtentsUtf8(box.display, box.font, reinterpret_cast<const FcChar8*>(line.data()),
                       static_cast<int>(line.size()), &extents);
    return extents.xOff;
}

// Only the button's corner is copied into the temporary layout; its other fields keep their
// defaults.
bool InButton(const Box& box, int x, int y)
{
    mb_Layout l;
    l.buttonX = box.buttonX;
    l.buttonY = box.buttonY;
    return mb_InButton(l, x, y);
}

// Redraws the whole box from its state, background first, so callers need not track what changed.
// Without a font the button still appears, just without a label.
void Paint(Box& box)
{
    XSetForeground(box.display, box.gc, box.background.pixel);
    XFillRectangle(box.display, box.window, box.gc, 0, 0, static_cast<unsigned>(box.width),
                   static_cast<unsigned>(box.height));
    if (box.font) {
        // Xft places text by its baseline, so the first line starts one ascent below the padding.
        int y = kPadding + box.font->ascent;
        for (const std::string& line : box.lines) {
            XftDrawStringUtf8(box.draw, &box.text, box.font, kPadding, y,
                              reinterpret_cast<const FcChar8*>(line.data()), static_cast<int>(line.size()));
            y += box.lineHeight;
        }
    }
    XSetForeground(box.display, box.gc, box.pressed ? box.background.pixel : box.face.pixel);
    XFillRectangle(box.display, box.window, box.gc, box.buttonX, box.buttonY, kButtonWidth, kButtonHeight);
    XSetForeground(box.display, box.gc, box.border.pixel);
    // XDrawRectangle covers one pixel more than the width and height it is given; the minus 1
    // keeps the border inside the filled button.
    XDrawRectangle(box.display, box.window, box.gc, box.buttonX, box.buttonY, kButtonWidth - 1,
                   kButtonHeight - 1);
    if (box.font) {
        const std::string ok = "OK";
        const int x = box.buttonX + (kButtonWidth - TextWidth(box, ok)) / 2;
        // Centres ascent plus descent and gives the baseline. With a height of 28, ascent 14 and
        // descent 4 it is (28 + 14 - 4) / 2 = 19, so the text spans 5 to 23 with 5 pixels free on
        // both sides.
        const int y = box.buttonY + (kButtonHeight + box.font->ascent - box.font->descent) / 2;
        XftDrawStringUtf8(box.draw, &box.text, box.font, x, y, reinterpret_cast<const FcChar8*>(ok.data()),
                          static_cast<int>(ok.size()));
    }
    XFlush(box.display);
}

void AllocColor(Box& box, XftColor* color, unsigned rgb)
{
    const unsigned short r = static_cast<unsigned short>((rgb >> 16) & 0xFF);
    const unsigned short g = static_cast<unsigned short>((rgb >> 8) & 0xFF);
    const unsigned short b = static_cast<unsigned short>(rgb & 0xFF);
    // Multiplying by 257 stretches 8 bits over the full 16-bit range: 0xFF becomes 0xFFFF and 0x80
    // becomes 0x8080.
    XRenderColor value{static_cast<unsigned short>(r * 257), static_cast<unsigned short>(g * 257),
                       static_cast<unsigned short>(b * 257), 0xFFFF};
    const int screen = DefaultScreen(box.display);
    XftColorAllocValue(box.display, DefaultVisual(box.display, screen), DefaultColormap(box.display, screen),
                       &value, color);
}

// Needs the font already opened, or known to be missing, and must run before the window is
// created, which takes its size from here.
void Layout(Box& box, const char* text)
{
    const mb_Layout l = mb_Lay(text, box.font != nullptr, box.font ? box.font->ascent : 0,
                               box.font ? box.font->descent : 0,
                               [&box](const std::string& line) { return TextWidth(box, line); });
    box.lines = l.lines;
    box.lineHeight = l.lineHeight;
    box.width = l.width;
    box.height = l.height;
    box.buttonX = l.buttonX;
    box.buttonY = l.buttonY;
}

// Called before the window is mapped, so a window manager finds the title, type and hints when it
// first handles the box.
void SetProperties(Box& box, HWND owner, const char* text, const char* caption, int x, int y)
{
    Display* d = box.display;
    x11_SetTitle(box.window, caption);
    x11_SetUtf8Property(box.window, "_JITTERSTRIKE_TEXT", text);

    XClassHint hint{};
    char name[] = "jitterstrike";
    char className[] = "Jitterstrike";
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(d, box.window, &hint);

    // A fixed-size dialog where we placed it, centred on the primary monitor.
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        // Equal minimum and maximum sizes tell the window manager that the box cannot be resized.
        size->min_width = size->max_width = box.width;
        size->min_height = size->max_height = box.height;
        XSetWMNormalHints(d, box.window, size);
        XFree(size);
    }
    XWMHints* wm = XAllocWMHints();
    if (wm) {
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        XSetWMHints(d, box.window, wm);
        XFree(wm);
    }
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Format 32 data is passed to Xlib as an array of longs, which an Atom matches in size even
    // where long has 64 bits.
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    // Taking part in this protocol turns the window manager's close into a ClientMessage that Run
    // handles; otherwise it may cut the whole connection.
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, box.window, &deleteWindow, 1);
    if (Window ownerX = x11_WindowOf(owner)) {
        XSetTransientForHint(d, box.window, ownerX);
    }
}

// Events for other windows fail this test and stay queued in their order. XCheckIfEvent runs it
// with the display locked, so it must not call Xlib.
bool EventForBox(Display*, XEvent* event, XPointer arg)
{
    return event->xany.window == *reinterpret_cast<Window*>(arg);
}

// The box's next event; false when a stop signal came first, which closes
// the box as it closes the saver's windows.
bool NextBoxEvent(Box& box, XEvent* ev)
{
    Display* d = box.display;
    for (;;) {
        // Tested on every pass before the events, so a stop wins over input that is already
        // queued.
        if (ws_StopPending()) {
            return false;
        }
        XPending(d); // reads what has arrived, so the check below sees it
        if (XCheckIfEvent(d, ev, [](Display* dd, XEvent* e, XPointer a) -> Bool { return EventForBox(dd, e, a); },
                          reinterpret_cast<XPointer>(&box.window))) {
            return true;
        }
        // The check may have read events into Xlib's queue while flushing,
        // with nothing left on the socket to wake the poll: it waits a
        // little at most, then looks again.
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
        // The stop descriptor is polled only when there is one. The result is not needed, since a
        // wakeup, a timeout and an interruption all lead back to the same checks.
        poll(fds, fds[1].fd >= 0 ? 2 : 1, 50);
    }
}

// Runs the box until Enter, Escape, Space, a click on OK or the window
// manager's close; every way out is OK, the only button.
void Run(Box& box)
{
    Display* d = box.display;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (;;) {
        XEvent ev{};
        if (!NextBoxEvent(box, &ev)) {
            return;
        }
        switch (ev.type) {
        case Expose:
            // The count says how many Expose events still follow. For a run of 2, 1, 0 the box is
            // painted once, at the last.
            if (ev.xexpose.count == 0) {
                Paint(box);
            }
            break;
        case MapNotify:
            // Without a window manager nothing else gives the box the keyboard.
            x11_BeginTrap();
            // The server answers with an error if the window is not viewable by the time it
            // handles this, hence the trap.
            XSetInputFocus(d, box.window, RevertToParent, CurrentTime);
            x11_EndTrap();
            break;
        case KeyPress: {
            // Index 0 is the key's unshifted symbol, so Shift or Caps Lock makes no difference.
            const KeySym sym = XLookupKeysym(&ev.xkey, 0);
            if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) {
                return;
            }
            break;
        }
        case ButtonPress:
            if (ev.xbutton.button == Button1 && InButton(box, ev.xbutton.x, ev.xbutton.y)) {
                box.pressed = true;
                Paint(box);
            }
            break;
        case ButtonRelease:
            // The press grabs the pointer, so the release arrives even from outside the window.
            // Letting go off the button cancels the click and repaints it as unpressed.
            if (ev.xbutton.button == Button1 && box.pressed) {
                box.pressed = false;
                if (InButton(box, ev.xbutton.x, ev.xbutton.y)) {
                    return;
                }
                Paint(box);
            }
            break;
        case ClientMessage:
            if (ev.xclient.message_type == protocols &&
                static_cast<Atom>(ev.xclient.data.l[0]) == deleteWindow) {
                return;
            }
            break;
        case DestroyNotify:
            return;
        default:
            break;
        }
    }
}

} // namespace

int x11_MessageBox(HWND owner, const char* textUtf8, const char* captionUtf8)
{
    Display* d = x11_Display();
    // With no display nothing can be shown, and the caller gets the same answer as from a
    // dismissed box.
    if (!d) {
        return IDOK;
    }
    const int screen = DefaultScreen(d);
    Box box;
    box.display = d;
    box.font = XftFontOpenName(d, screen, mb_kFontPattern);
    AllocColor(box, &box.text, mb_kText);
    AllocColor(box, &box.face, mb_kFace);
    AllocColor(box, &box.background, mb_kBackground);
    AllocColor(box, &box.border, mb_kBorder);
    Layout(box, textUtf8);

    const x11_Rect primary = x11_PrimaryRect();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = box.background.pixel;
    // StructureNotifyMask brings the MapNotify and DestroyNotify events that Run acts on.
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    // Root coordinates, so the monitor's own offset is added: a box 400 wide on a monitor at x
    // 1920 and 1920 wide starts at 1920 + 760 = 2680.
    const int x = primary.x + (primary.width - box.width) / 2;
    const int y = primary.y + (primary.height - box.height) / 2;
    box.window = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height), 1, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    box.gc = XCreateGC(d, box.window, 0, nullptr);
    box.draw = XftDrawCreate(d, box.window, DefaultVisual(d, screen), DefaultColormap(d, screen));
    SetProperties(box, owner, textUtf8, captionUtf8, x, y);
    XMapRaised(d, box.window);
    XFlush(d);

    Run(box);

    // Released before the window it draws on is destroyed.
    XftDrawDestroy(box.draw);
    const int s = screen;
    for (XftColor* color : {&box.text, &box.face, &box.background, &box.border}) {
        XftColorFree(d, DefaultVisual(d, s), DefaultColormap(d, s), color);
    }
    if (box.font) {
        XftFontClose(d, box.font);
    }
    XFreeGC(d, box.gc);
    XDestroyWindow(d, box.window);
    // Sends the destroy request now; otherwise the box could stay on screen until something else
    // flushes the connection.
    XFlush(d);
    return IDOK;
}
