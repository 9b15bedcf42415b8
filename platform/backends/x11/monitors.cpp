// The X11 backend's monitors: RandR's monitors in our screen coordinates.
// RandR's screen-change events say when outputs change; a monitor that a
// client defines (xrandr --setmonitor) sends no event at all, so the list
// is also looked at twice a second while the program waits.
#include "platform/w32/user.h"
#include "platform/backends/x11/internal.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace {

constexpr std::uint64_t kCheckPeriod = 500;

std::vector<RECT> g_monitors;
bool g_loaded = false;
int g_eventBase = -1;
std::uint64_t g_nextCheck = 0;

RECT FromRoot(int x, int y, int width, int height)
{
    const x11_Rect origin = x11_PrimaryRect();
    return RECT{x - origin.x, y - origin.y, x - origin.x + width, y - origin.y + height};
}

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RECT& p, const RECT& q) {
        return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
    });
}

// The primary first: the one RandR marks, else the window system's primary
// (the whole screen when RandR marks none), with every monitor after it.
std::vector<RECT> Query()
{
    const x11_Rect primary = x11_PrimaryRect();
    std::vector<RECT> rects;
    std::vector<RECT> others;
    if (g_eventBase >= 0) {
        x11_BeginTrap();
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(x11_g.display, x11_g.root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            // A client may define a monitor of any size; only the part on
            // the screen can be covered, and only that part is worth memory.
            const x11_Rect m = x11_OnScreen(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
            if (m.width <= 0 || m.height <= 0) {
                continue;
            }
            const RECT rect = FromRoot(m.x, m.y, m.width, m.height);
            if (monitors[i].primary && rects.empty()) {
                rects.push_back(rect);
            } else {
                others.push_back(rect);
            }
        }
        if (monitors) {
            XRRFreeMonitors(monitors);
        }
        if (x11_EndTrap()) {
            others.clear();
            rects.clear();
        }
    }
    if (rects.empty()) {
        rects.push_back(FromRoot(primary.x, primary.y, primary.width, primary.height));
    }
    rects.insert(rects.end(), others.begin(), others.end());
    return rects;
}

} // namespace

void x11_WatchMonitors()
{
    g_monitors.clear();
    g_loaded = false;
    g_eventBase = -1;
    g_nextCheck = 0;
    int eventBase = 0, errorBase = 0;
    if (x11_g.display && XRRQueryExtension(x11_g.display, &eventBase, &errorBase)) {
        g_eventBase = eventBase;
        XRRSelectInput(x11_g.display, x11_g.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
}

bool x11_NoteMonitorEvent(XEvent& ev)
{
    if (g_eventBase < 0 || (ev.type != g_eventBase + RRScreenChangeNotify && ev.type != g_eventBase + RRNotify)) {
        return false;
    }
    XRRUpdateConfiguration(&ev);
    g_nextCheck = 0; // look at once
    return true;
}

bool x11_MonitorsChanged()
{
    if (!x11_g.display) {
        return false;
    }
    const std::uint64_t now = x11_MonotonicMs();
    if (g_loaded && now < g_nextCheck) {
        return false;
    }
    g_nextCheck = now + kCheckPeriod;
    std::vector<RECT> fresh = Query();
    if (!g_loaded) {
        g_loaded = true;
        g_monitors = std::move(fresh);
        return false;
    }
    if (SameRects(fresh, g_monitors)) {
        return false;
    }
    g_monitors = std::move(fresh);
    return true;
}

std::uint64_t x11_NextMonitorCheck()
{
    return g_loaded ? g_nextCheck : 0;
}

int X11Monitors(RECT* out, int capacity)
{
    if (!x11_g.display) {
        return 0;
    }
    if (!g_loaded) {
        g_loaded = true;
        g_monitors = Query();
        g_nextCheck = x11_MonotonicMs() + kCheckPeriod;
    }
    const int count = static_cast<int>(g_monitors.size());
    for (int i = 0; i < count && i < capacity; ++i) {
        out[i] = g_monitors[static_cast<std::size_t>(i)];
    }
    return count;
}
