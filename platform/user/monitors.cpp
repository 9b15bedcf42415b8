// Monitors as Win32 sees them: the backend's list, primary first at the
// origin, with a handle that stays the same for a monitor as long as its
// place and size do, and that is checked at every use.
#include "ws_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxMonitors = 16;
constexpr std::uintptr_t kHandleBase = 0x4D4F0000u;

struct Monitor {
    RECT rect;
    std::uint16_t serial;
};

std::vector<Monitor> known;
std::uint16_t lastSerial = 0;

std::uint16_t NextSerial()
{
    // Serials wrap; 0 is never a handle.
    lastSerial = static_cast<std::uint16_t>(lastSerial + 1u);
    if (lastSerial == 0) {
        lastSerial = 1;
    }
    return lastSerial;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Reads the backend's list now; a monitor seen before keeps its handle.
const std::vector<Monitor>& Current()
{
    const ws_Backend* backend = ws_CurrentBackend();
    RECT rects[kMaxMonitors] = {};
    int count = backend->monitors != nullptr ? backend->monitors(rects, kMaxMonitors) : 0;
    count = std::min(count, kMaxMonitors);
    if (count <= 0) {
        int width = 0, height = 0;
        backend->screenSize(&width, &height);
        rects[0] = RECT{0, 0, width, height};
        count = 1;
    }
    std::vector<Monitor> fresh;
    std::vector<bool> taken(known.size(), false);
    for (int i = 0; i < count; ++i) {
        std::uint16_t serial = 0;
        for (std::size_t k = 0; k < known.size(); ++k) {
            if (!taken[k] && SameRect(known[k].rect, rects[i])) {
                taken[k] = true;
                serial = known[k].serial;
                break;
            }
        }
        fresh.push_back(Monitor{rects[i], serial != 0 ? serial : NextSerial()});
    }
    known = std::move(fresh);
    return known;
}

HMONITOR HandleOf(const Monitor& monitor)
{
    return reinterpret_cast<HMONITOR>(kHandleBase | monitor.serial);
}

// The index of the monitor a handle stands for now, or -1.
int Lookup(HMONITOR handle)
{
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & ~static_cast<std::uintptr_t>(0xFFFF)) != kHandleBase) {
        return -1;
    }
    const std::vector<Monitor>& monitors = Current();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (HandleOf(monitors[i]) == handle) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool Intersect(const RECT& a, const RECT& b, RECT* out)
{
    *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return out->left < out->right && out->top < out->bottom;
}

bool Contains(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Squared distance from a point to the nearest pixel of a rectangle.
long long DistanceSquared(const RECT& rect, POINT point)
{
    const long long dx = point.x < rect.left ? rect.left - point.x : (point.x >= rect.right ? point.x - rect.right + 1 : 0);
    const long long dy = point.y < rect.top ? rect.top - point.y : (point.y >= rect.bottom ? point.y - rect.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

} // namespace

bool ws_MonitorMetric(int index, int* value)
{
    const std::vector<Monitor>& monitors = Current();
    RECT box = monitors[0].rect;
    for (const Monitor& monitor : monitors) {
        box.left = std::min(box.left, monitor.rect.left);
        box.top = std::min(box.top, monitor.rect.top);
        box.right = std::max(box.right, monitor.rect.right);
        box.bottom = std::max(box.bottom, monitor.rect.bottom);
    }
    switch (index) {
    case SM_CMONITORS:
        *value = static_cast<int>(monitors.size());
        return true;
    case SM_XVIRTUALSCREEN:
        *value = box.left;
        return true;
    case SM_YVIRTUALSCREEN:
        *value = box.top;
        return true;
    case SM_CXVIRTUALSCREEN:
        *value = box.right - box.left;
        return true;
    case SM_CYVIRTUALSCREEN:
        *value = box.bottom - box.top;
        return true;
    default:
        return false;
    }
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data)
{
    // Monitors seen through a device context are not done here: say so
    // rather than hand out rectangles in the wrong coordinates.
    if (proc == nullptr || dc != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy: the callback may ask about monitors, or they may change.
    const std::vector<Monitor> monitors = Current();
    for (const Monitor& monitor : monitors) {
        RECT rect = monitor.rect;
        if (clip != nullptr && !Intersect(monitor.rect, *clip, &rect)) {
            continue;
        }
        if (!proc(HandleOf(monitor), nullptr, &rect, data)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR handle, LPMONITORINFO info)
{
    const int index = Lookup(handle);
    if (index < 0) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT rect = known[static_cast<std::size_t>(index)].rect;
    info->rcMonitor = rect;
    info->rcWork = rect; // no task bar takes a part of it
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXA)) {
        MONITORINFOEXA* extended = static_cast<MONITORINFOEXA*>(info);
        std::snprintf(extended->szDevice, sizeof extended->szDevice, "\\\\.\\DISPLAY%d", index + 1);
    }
    return TRUE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags)
{
    const std::vector<Monitor>& monitors = Current();
    std::size_t nearest = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (Contains(monitors[i].rect, point)) {
            return HandleOf(monitors[i]);
        }
        if (DistanceSquared(monitors[i].rect, point) < DistanceSquared(monitors[nearest].rect, point)) {
            nearest = i;
        }
    }
    switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY:
        return HandleOf(monitors[0]);
    case MONITOR_DEFAULTTONEAREST:
        return HandleOf(monitors[nearest]);
    default:
        return nullptr;
    }
}
