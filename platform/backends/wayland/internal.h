// What the Wayland backend's files share. Only platform/backends/wayland/*.cpp
// include this. Names of ours carry way_; wl_ and xdg_ are the protocol's.
#pragma once

#include "platform/user/backend.h"
#include "platform/w32/types.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "kde-output-order-v1-client.h"
#include "kde-primary-output-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct libdecor;
struct libdecor_frame;

// --- outputs (outputs.cpp) -----------------------------------------------------

struct way_Output {
    std::uint32_t name = 0;             // the registry's name for the global
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string connector;              // HEADLESS-1, DP-2, ...
    int modeWidth = 0, modeHeight = 0;  // the current mode, in pixels, before the transform
    int transform = 0;
    int scale = 1;
    int x = 0, y = 0;                   // wl_output's position (often 0,0 for every output)
    bool haveLogical = false;           // xdg-output's layout, in logical units
    int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
    bool done = false;                  // a first complete description has arrived
};

// The output's size in buffer pixels, the transform applied.
int way_PixelWidth(const way_Output& o);
int way_PixelHeight(const way_Output& o);
// Its place and size in logical units (xdg-output where offered).
int way_LogicalX(const way_Output& o);
int way_LogicalY(const way_Output& o);
int way_LogicalWidth(const way_Output& o);
int way_LogicalHeight(const way_Output& o);

// The primary: the one the compositor names (primary.cpp) where it has a
// mode, else the first output announced that has one.
way_Output* way_Primary();
// The output whose screen rectangle holds the point, else the primary.
way_Output* way_OutputAt(int x, int y);
// An output's rectangle in screen coordinates: pixels, origin at the
// primary's top left, other outputs placed by the logical layout.
RECT way_ScreenRect(const way_Output& o);
void way_BindOutput(std::uint32_t name, std::uint32_t version);
void way_ForgetOutput(std::uint32_t name);
void way_BindXdgOutputs();
void way_DestroyOutputs();
// The compositor's word on the primary output (primary.cpp): KDE's
// protocol, or mutter over D-Bus when nothing else told.
void way_BindPrimaryOutput(std::uint32_t name, std::uint32_t version);
void way_BindOutputOrder(std::uint32_t name);
void way_DestroyPrimaryOutput();
void way_AskMutterPrimary();

// --- pixels (present.cpp) ------------------------------------------------------

// One wl_shm buffer of a surface's set; all of them live in one memory file.
struct way_Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* bits = nullptr;
    bool busy = false;          // attached and not yet released by the compositor
    std::uint64_t content = 0;  // the frame whose picture it holds (0: none)
};

constexpr int way_kBuffers = 3;

// A surface of ours with a role, the buffers it shows and its frame pacing.
struct way_Surface {
    // Told after each configure was acknowledged, with owner to find its own.
    void (*onConfigure)(struct way_Surface& s) = nullptr;
    // Told when the compositor asks to close it (null: closeRequested is set).
    void (*onClose)(struct way_Surface& s) = nullptr;
    void* owner = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;  // instead of the xdg ones, above everything
    bool layerClosed = false;       // the compositor stopped showing the layer surface
    wp_viewport* viewport = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;  // the compositor draws its title bar
    libdecor_frame* decorFrame = nullptr;                // or we do, through libdecor (decor.cpp)
    bool configured = false;
    bool closeRequested = false;
    int configuredWidth = 0, configuredHeight = 0;  // logical, from the last configure (0: ours to choose)
    int logicalWidth = 0, logicalHeight = 0;        // what the surface shows as, in logical units

    // The buffers: width x height pixels each, in one mapping of one file.
    int width = 0, height = 0, stride = 0;
    void* map = nullptr;
    std::size_t mapSize = 0;
    std::array<way_Buffer, way_kBuffers> buffers{};
    int drawing = -1;               // the buffer this frame is drawn into, -1 when no frame is open
    bool damaged = false;           // drawn into since the last commit
    RECT damage{};                  // what this frame changed
    std::uint64_t frames = 0;       // frames committed so far
    // What each of the last committed frames changed, newest last, to bring
    // an older buffer up to date.
    std::deque<RECT> history;
    wl_callback* frame = nullptr;   // the compositor has not shown the last commit yet
    bool refused = false;           // a drawing was refused while waiting: repaint when ready
    std::uint64_t copiedPixels = 0; // pixels copied to bring buffers up to date (for the benchmark)
};

bool way_MakeBuffers(way_Surface& s, int width, int height);
void way_FreeBuffers(way_Surface& s);
// The pixels GDI draws into now, or false when the frame cannot be drawn
// yet (the compositor holds every buffer or has not shown the last one).
bool way_BeginDrawing(way_Surface& s, gdi_Pixels* out);
void way_NoteDamage(way_Surface& s, int x0, int y0, int x1, int y1);
// Commits what was drawn since the last commit; called before waiting.
void way_CommitFrame(way_Surface& s);
// Fills every buffer with one colour and commits one of them.
void way_CommitSolid(way_Surface& s, std::uint32_t pixel);
void way_DestroySurface(way_Surface& s);
// Sets the scale the surface shows its buffers at (buffer pixels to logical units).
void way_ApplyScale(way_Surface& s, int scale);

// --- our windows (windows.cpp) -------------------------------------------------

enum class way_Kind {
    Offscreen,   // hidden, or a child of one of ours: pixels nobody sees
    Toplevel,    // an ordinary top-level window
    Fullscreen,  // a topmost top-level window, full screen on one output: on the
                 // overlay layer where the compositor has one, else an xdg toplevel
    InHost,      // the child of one of our host windows: shown by the host's surface
};

struct way_Window {
    HWND hwnd = nullptr;
    way_Kind kind = way_Kind::Offscreen;
    bool topmost = false;
    bool noActivate = false;        // never takes the keyboard (the host's covers)
    bool hasParent = false;         // a child of one of ours
    bool visible = false;
    int x = 0, y = 0;               // where the window system put it, in screen coordinates
    int width = 0, height = 0;
    std::string title;
    std::uintptr_t host = 0;        // InHost: the host window's id
    way_Output* output = nullptr;   // Fullscreen: the output it covers
    way_Surface surface;            // Toplevel and Fullscreen
    std::vector<std::uint32_t> offscreen;
};

// A host window (--window): a resizable top level that shows its child.
struct way_Host {
    std::uintptr_t id = 0;
    way_Surface surface;
    int width = 0, height = 0;      // in pixels, as the child sees it
    HWND child = nullptr;
    std::string title;
};

way_Window* way_Find(HWND hwnd);
way_Host* way_FindHost(std::uintptr_t id);
// The window or host a surface belongs to, as the input files need it.
way_Window* way_WindowOfSurface(wl_surface* surface);
way_Host* way_HostOfSurface(wl_surface* surface);
// The keyboard came to a surface, or left it: a full-screen window of ours
// that lost it to another program's window asks to be activated again.
void way_KeyboardEntered(wl_surface* surface);
void way_KeyboardLeft(wl_surface* surface);
// The surface that shows this window's pixels, or null.
way_Surface* way_SurfaceOf(way_Window& w);
// Windows whose drawing was refused while the compositor was busy with them
// are repainted once it is ready.
void way_RepaintRefused();
void way_DestroyWindows();
void way_SetupToplevelSurface(way_Surface& s, const char* title);
// Asks the compositor to draw the toplevel's title bar and frame; false
// when it offers no way to (the client then draws them, or goes without).
bool way_AskServerDecoration(way_Surface& s);

// --- title bars (decor.cpp) ----------------------------------------------------

// A toplevel with a title bar: the compositor's where it draws them, else
// one of ours (libdecor), else none. Then its fixed size if any, then
// way_MapToplevel in place of the first commit.
void way_SetupFramedToplevel(way_Surface& s, const char* title, bool resizable);
void way_SetFixedSize(way_Surface& s, int width, int height);
void way_MapToplevel(way_Surface& s);
// Called by way_DestroySurface before the surface goes.
void way_Undecorate(way_Surface& s);
void way_CloseDecor();

// --- input (input.cpp) ---------------------------------------------------------

void way_BindSeat(std::uint32_t name, std::uint32_t version);
void way_DestroySeat();
void way_ApplyCursor();
// A surface went away: input that pointed at it points nowhere.
void way_ForgetSurface(wl_surface* surface);
// When the next key repeat is due (UINT64_MAX: none).
std::uint64_t way_RepeatDue();
void way_RunRepeats(std::uint64_t now);

// --- the message box (msgbox.cpp) ----------------------------------------------

int way_MessageBox(HWND owner, const char* textUtf8, const char* captionUtf8);
// Key and button input for the box while it is up; true when it was the box's.
struct way_BoxInput {
    bool (*owns)(wl_surface* surface);
    void (*key)(xkb_keysym_t sym);
    void (*button)(int x, int y, bool down);
    void (*motion)(int x, int y);
};
extern const way_BoxInput way_boxInput;

// --- the connection (display.cpp) ----------------------------------------------

struct way_Seat {
    wl_seat* seat = nullptr;
    std::uint32_t name = 0;
    std::uint32_t version = 0;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* xkbState = nullptr;
    wl_surface* keyboardFocus = nullptr;
    wl_surface* pointerFocus = nullptr;
    std::uint32_t pointerSerial = 0;
    double pointerX = 0, pointerY = 0;  // on pointerFocus, logical units
    std::array<bool, 256 * 2> keyDown{};  // by evdev key code
    std::array<int, 256 * 2> keyVk{};     // the virtual key each held key went down as
    int repeatRate = 25, repeatDelay = 600;
    std::uint32_t repeatKey = 0;
    bool repeating = false;
    std::uint64_t repeatNext = 0;
    std::uint32_t inputSerial = 0;  // of the latest key, button or enter: activation asks with it
};

struct way_State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wp_viewporter* viewporter = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_activation_v1* activation = nullptr;
    // Activation tokens: one asked for while the saver has the keyboard (a
    // compositor grants them to the window it has focused), kept to take the
    // keyboard back when a new window takes it.
    xdg_activation_token_v1* activationToken = nullptr;  // asked for, not yet given
    HWND activationFor = nullptr;                         // the window it is for
    bool activateWhenGiven = false;                       // asked for after the keyboard left
    std::string readyToken;                               // given, not yet used
    HWND readyFor = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    libdecor* decor = nullptr;      // made at the first title bar we draw
    kde_primary_output_v1* primaryOutput = nullptr;
    kde_output_order_v1* outputOrder = nullptr;
    std::string primaryName;        // the connector the compositor calls primary ("": not told)
    xkb_context* xkb = nullptr;
    way_Seat seat;
    std::vector<std::unique_ptr<way_Output>> outputs;
    std::vector<std::unique_ptr<way_Window>> windows;
    std::vector<std::unique_ptr<way_Host>> hosts;
    std::uintptr_t nextHostId = 1;
    std::deque<ws_Event> events;
    bool cursorVisible = true;
    POINT cursor{0, 0};             // the last pointer position we saw, in screen coordinates
    bool gone = false;              // the connection failed: nothing more is sent
    bool outputsChanged = false;
};

extern way_State way_g;

std::uint64_t way_MonotonicMs();
void way_Push(const ws_Event& e);
ws_Event way_Blank(ws_Event::Kind kind, HWND hwnd);
// Sends what is queued; notes a dead connection.
void way_Flush();
void way_Roundtrip();
// Reads and dispatches what the compositor sent, waiting up to timeoutMs
// (-1: without limit); false when the connection is gone or a stop signal
// came. Watches ws_StopFd too, so a signal ends the wait.
bool way_DispatchWait(int timeoutMs);
// The connection failed: says why on standard error (once) and ends every
// window, so the program leaves with 0.
void way_ConnectionFailed();

// --- the backend's table (backend.cpp) -----------------------------------------

bool WayOpen();
void WayClose();
void WayScreenSize(int* width, int* height);
bool WayCreateWindow(HWND hwnd, HWND parent, std::uintptr_t parentNative, int x, int y, int width, int height,
                     bool topmost, const char* title);
void WayDestroyWindow(HWND hwnd);
void WayShowWindow(HWND hwnd, bool visible);
void WayWindowNoActivate(HWND hwnd);
void WayResizeWindow(HWND hwnd, int width, int height);
bool WayWindowPixels(HWND hwnd, gdi_Pixels* out);
void WayPresent(HWND hwnd, const RECT* area);
bool WayNativeWindowRect(std::uintptr_t native, RECT* rect);
std::uint64_t WayNow();
bool WayWaitEvent(std::uint64_t deadline, ws_Event* out);
void WaySetCursorVisible(bool visible);
bool WayGetCursorPos(POINT* point);
bool WaySetCursorPos(int x, int y);
int WayMonitors(RECT* out, int capacity);
std::uintptr_t WayCreateHostWindow(int width, int height, const char* titleUtf8);
