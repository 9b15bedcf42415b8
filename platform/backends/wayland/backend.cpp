// The Wayland display backend: our windows as xdg toplevels, their pixels
// as wl_shm buffers, the seat's input as our events. Its entry points, by
// concern, are in the other files of this folder.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"

namespace {

int WayMessageBox(HWND owner, const char* text, const char* caption)
{
    return way_MessageBox(owner, text ? text : "", caption ? caption : "");
}

// Filled by name, so the table does not depend on the order of its entries.
constexpr ws_Backend MakeTable()
{
    ws_Backend b{};
    b.name = "wayland";
    b.open = WayOpen;
    b.close = WayClose;
    b.screenSize = WayScreenSize;
    b.createWindow = WayCreateWindow;
    b.destroyWindow = WayDestroyWindow;
    b.showWindow = WayShowWindow;
    b.resizeWindow = WayResizeWindow;
    b.windowPixels = WayWindowPixels;
    b.present = WayPresent;
    b.nativeWindowRect = WayNativeWindowRect;
    b.now = WayNow;
    b.waitEvent = WayWaitEvent;
    b.setCursorVisible = WaySetCursorVisible;
    b.getCursorPos = WayGetCursorPos;
    b.setCursorPos = WaySetCursorPos;
    b.messageBox = WayMessageBox;
    // No other program's windows can be seen, so nothing to find.
    b.findForeignTopLevel = nullptr;
    b.windowClass = nullptr;
    b.monitors = WayMonitors;
    b.createHostWindow = WayCreateHostWindow;
    b.windowNoActivate = WayWindowNoActivate;
    return b;
}

} // namespace

constexpr ws_Backend ws_waylandBackend = MakeTable();
