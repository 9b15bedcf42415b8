// What the X11 backend's files share. Only platform/backends/x11/*.cpp
// include this; it brings in Xlib, so include our own headers before it
// (Xlib defines None, Bool, Status, True and False as macros).
#pragma once

#include "platform/user/backend.h"
#include "platform/w32/types.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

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
// The part of a rectangle of root coordinates that lies on the screen (empty: 0 x 0).
x11_Rect x11_OnScreen(int x, int y, int width, int height);

// The X window of one of ours, or 0.
Window x11_WindowOf(HWND window);

// Sets a UTF-8 text property (UTF8_STRING) on a window.
void x11_SetUtf8Property(Window window, const char* name, const char* text);
// Sets both the title properties, WM_NAME and _NET_WM_NAME.
void x11_SetTitle(Window window, const char* titleUtf8);

// The modal message box; returns IDOK.
int x11_MessageBox(HWND owner, const char* textUtf8, const char* captionUtf8);

// --- the backend's own state, shared by its files ------------------------------

// GDI's pixels in memory of our own, for a visual that is not GDI's layout:
// zeroed, from GDI's own allocation (a frame's on huge pages where the
// system gives them), since drawing and converting go through short pieces
// of many rows, each row on small pages a page of its own. assign throws
// std::bad_alloc as a vector's would.
class x11_PlainPixels {
public:
    x11_PlainPixels() = default;
    x11_PlainPixels(const x11_PlainPixels&) = delete;
    x11_PlainPixels& operator=(const x11_PlainPixels&) = delete;
    ~x11_PlainPixels() { clear(); }
    void assign(std::size_t count);
    void clear();
    void swap(x11_PlainPixels& other) noexcept
    {
        std::swap(bits_, other.bits_);
        std::swap(count_, other.count_);
    }
    std::uint32_t* data() { return bits_; }
    std::size_t size() const { return count_; }

private:
    std::uint32_t* bits_ = nullptr;
    std::size_t count_ = 0;
};

struct x11_Window {
    HWND hwnd = nullptr;
    Window xid = 0;
    Window foreignParent = 0;   // a parent that is not ours, watched for resizes and destruction
    int parentWidth = 0, parentHeight = 0;
    bool topmost = false;
    bool onRoot = false;        // a child of the root window that is not ours (a desktop preview)
    bool alive = true;          // false once the server destroyed the X window under us
    bool mapped = false;
    bool noActivate = false;    // raised when topmost, but never grabs the keyboard or the pointer
    int width = 0, height = 0;  // as the window system asked; the X window is at least 1 x 1
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool usesShm = false;
    // GDI's pixels when they cannot be the image's own memory (a visual
    // that is not 32-bit 0x00RRGGBB in our byte order).
    x11_PlainPixels converted;
    // The last shared-memory put: the segment is not drawn again until the
    // server has processed it.
    unsigned long putSerial = 0;
    bool putPending = false;
    // The lent memory the window shows as it was at that memory's last
    // presentation, put from (shownX, shownY) into shownArea; null when
    // it shows anything else. Only what changed since is put again.
    const void* shownFrom = nullptr;
    std::uint32_t shownPresentation = 0;
    int shownX = 0, shownY = 0;
    RECT shownArea{};
    // What the server tells of who can see it: fully covered, or unmapped
    // by someone else (a window manager) while we keep it shown.
    bool obscured = false;
    bool unmapped = false;
};

// How GDI's 0x00RRGGBB words become the pixels of a TrueColor visual
// whose images have 16 or 32 bits a pixel: each channel through a table of
// its 256 values, built by scaling each value as a pixel on its own is.
struct x11_PixelFormat {
    std::array<std::uint32_t, 256> red{}, green{}, blue{};
    int bytesPerPixel = 0;
    bool swapBytes = false; // the image's byte order is not ours
    // A 16-bit layout whose channels have at most 256 levels is also
    // worked out with arithmetic, eight pixels at a time: red, green, blue.
    bool arithmetic = false;
    std::array<std::uint16_t, 3> levels{};
    std::array<int, 3> shifts{};
};
// False for images of any other kind: their pixels are put one by one.
bool x11_MakePixelFormat(const Visual& visual, int bitsPerPixel, int byteOrder, x11_PixelFormat* out);
void x11_ConvertRow(const x11_PixelFormat& format, const std::uint32_t* from, int count, char* to);

struct x11_State {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    // Puts what changed of a frame in one request, clipped to it.
    GC clipGc = nullptr;
    std::vector<XRectangle> clipRects; // kept between frames: no allocation per frame
    bool shmAvailable = false;
    bool directPixels = false;
    x11_Rect primary{};
    Cursor emptyCursor = 0;
    bool cursorVisible = true;
    Window grabWindow = 0;      // our window that holds the keyboard and pointer
    // The shown topmost window that should hold both grabs and the focus;
    // what is not held yet is tried again while it is shown.
    Window wantGrab = 0;
    bool keyboardGrabbed = false;
    bool pointerGrabbed = false;
    bool retakeFocus = false;
    // Where the pointer is, in root coordinates, as the last event that
    // carries it or the last query told; trusted only while every move
    // comes to us (input.cpp: x11_PointerTracked).
    int pointerX = 0, pointerY = 0;
    bool pointerKnown = false;
    bool pointerInside = false;      // in one of our windows, as its crossing events tell
    unsigned long pointerSerial = 0; // events older than this request tell an older position
    std::uint64_t nextGrabTry = 0;
    // Since when the shown window has been refused both grabs (0: it holds
    // one): no key and no button can reach it then.
    std::uint64_t bothRefusedSince = 0;
    // Raising a topmost window that something covered: not in a loop.
    std::uint64_t nextRaise = 0;
    Window raiseLater = 0;
    // The per-screen claim of a running saver (a selection we own while a
    // topmost window of ours exists), so two cannot both start.
    Atom saverClaim = 0;
    bool detectableRepeat = false;
    unsigned int numLockMask = 0;
    std::array<bool, 256> keyDown{};
    std::array<bool, 256> keyIsAlt{};   // the key codes that went down as VK_MENU
    std::vector<std::unique_ptr<x11_Window>> windows;
    Atom utf8String = 0;
    // Top-level windows made to hold a preview (--window); their close
    // button destroys them.
    std::vector<Window> hostWindows;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    // On a colormap visual (8 bits and fewer): the pixel for each colour of
    // a 6 x 6 x 6 cube, red slowest; empty until first needed.
    std::vector<unsigned long> colourCube;
    // The conversion to the visual's pixels: 0 not looked at yet, 1 by the
    // tables, 2 pixel by pixel.
    int pixelFormatKind = 0;
    x11_PixelFormat pixelFormat;
    // The display's power state (DPMS), asked now and then.
    bool dpmsAsked = false;     // whether the server has DPMS was asked
    bool dpmsAvailable = false;
    bool displayOff = false;
    std::uint64_t dpmsCheckedMs = 0;
};


extern x11_State x11_g;

// Our window for a window-system handle or an X id, or null.
x11_Window* x11_Find(HWND hwnd);
x11_Window* x11_FindX(Window xid);

std::uint64_t x11_MonotonicMs();
void x11_SleepMs(int ms);

// present.cpp: the window's image and how it reaches the screen.
bool x11_VisualMatchesPixels();
bool x11_MakeImage(x11_Window& w);
void x11_FreeImage(x11_Window& w);
void x11_WaitForPut(x11_Window& w);
void x11_PresentArea(x11_Window& w, int x0, int y0, int x1, int y1);
bool x11_FillPixels(x11_Window& w, gdi_Pixels* out);
// Whether anyone can see the window: mapped, not fully covered, display on.
bool x11_Seen(x11_Window& w);
// dpms.cpp: whether the server can tell the display's power state, and
// whether the display is dark now.
bool x11_DpmsCapable(Display* display);
bool x11_DpmsOff(Display* display);

// input.cpp: grabs, the cursor and events.
constexpr long x11_kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
unsigned int x11_QueryNumLockMask();
Cursor x11_EmptyCursor();
void x11_ApplyCursor(x11_Window& w);
void x11_Grab(x11_Window& w);
void x11_Ungrab();
// Work that waits for its moment (grabs to retry, a raise held back); the
// event wait calls it and returns by the time it gives.
std::uint64_t x11_Housekeeping();

// windows.cpp: the saver claim. False when another process holds it.
bool x11_TakeSaverClaim(Window owner);
void x11_PassSaverClaim(Window leaving);

// windows.cpp
void x11_DestroyX(x11_Window& w);

// monitors.cpp: RandR's monitors, watched from the open on.
void x11_WatchMonitors();
// True for a RandR event, which makes the next check look at once.
bool x11_NoteMonitorEvent(XEvent& ev);
// Looks at the monitors when a look is due; true when they changed.
bool x11_MonitorsChanged();
std::uint64_t x11_NextMonitorCheck();

// The entries of the backend's table (backend.cpp).
bool X11Open();
void X11Close();
void X11ScreenSize(int* width, int* height);
bool X11CreateWindow(HWND hwnd, HWND parent, std::uintptr_t parentNative, int x, int y, int width,
                     int height, bool topmost, const char* title);
void X11DestroyWindow(HWND hwnd);
void X11ShowWindow(HWND hwnd, bool visible);
void X11ResizeWindow(HWND hwnd, int width, int height);
bool X11WindowPixels(HWND hwnd, gdi_Pixels* out);
void X11Present(HWND hwnd, const RECT* area);
bool X11LendPixels(HWND hwnd, int width, int height, gdi_Pixels* out, void** token);
void X11GiveBackPixels(void* token);
void X11AwaitPixels(void* token);
bool X11PresentPixels(void* token, HWND hwnd, int sourceX, int sourceY, const RECT* destination, const RECT* changed,
                      int changedCount);
bool X11ExchangePixels(void* token, HWND hwnd, gdi_Pixels* out);
bool X11ConvertsPixels(void* token);
bool X11WindowSeen(HWND hwnd);
bool X11NativeWindowRect(std::uintptr_t native, RECT* rect);
std::uint64_t X11Now();
bool X11WaitEvent(std::uint64_t deadline, ws_Event* out);
void X11SetCursorVisible(bool visible);
bool X11GetCursorPos(POINT* point);
bool X11SetCursorPos(int x, int y);
void X11WindowClass(HWND hwnd, const char* className);
void X11WindowNoActivate(HWND hwnd);
int X11Monitors(RECT* out, int capacity);
std::uintptr_t X11FindForeignTopLevel(const char* className, const char* title);
std::uintptr_t X11CreateHostWindow(int width, int height, const char* title);
std::uintptr_t X11RootWindow();
int X11MessageBox(HWND owner, const char* text, const char* caption);
