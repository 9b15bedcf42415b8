#include "host/monitor_covers.h"

#include <algorithm>
#include <vector>

const char kCoverClass[] = "JitterstrikeCover";

namespace {

struct Cover {
    RECT rect;
    HWND window;
};

HWND saverWindow = nullptr;
HINSTANCE coverInstance = nullptr;
std::vector<Cover> covers;
bool classRegistered = false;

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Empty(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

LRESULT CALLBACK CoverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The request a click on the saver window posts, so the close
        // (and the password check where there is one) runs as it does there.
        // While a modal password box has the saver window disabled, it
        // takes no clicks, and neither do the covers.
        if (saverWindow != nullptr && IsWindowEnabled(saverWindow)) {
            PostMessageA(saverWindow, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // Where the system hands a cover the keyboard anyway (a compositor
        // focuses a new full-screen window), the keys act as on the saver.
        if (saverWindow != nullptr && IsWindowEnabled(saverWindow)) {
            SendMessageA(saverWindow, message, wParam, lParam);
        }
        return 0;
    case WM_MOUSEACTIVATE:
        // The keyboard stays with the saver window.
        return MA_NOACTIVATE;
    case WM_SYSCOMMAND:
    case WM_CLOSE:
        // A cover goes only with the saver.
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool RegisterCoverClass(HINSTANCE instance)
{
    if (classRegistered) {
        return true;
    }
    WNDCLASSEXA coverClass = {};
    coverClass.cbSize = sizeof(WNDCLASSEXA);
    coverClass.lpfnWndProc = CoverWindowProc;
    coverClass.hInstance = instance;
    coverClass.hCursor = nullptr; // the saver has hidden it
    coverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    coverClass.lpszClassName = kCoverClass;
    classRegistered = RegisterClassExA(&coverClass) != 0;
    return classRegistered;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(MONITORINFO);
    if (GetMonitorInfoA(monitor, &info)) {
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
    }
    return TRUE;
}

// Every part of every monitor that the saver window does not show, once.
std::vector<RECT> WantedCovers(const RECT& saver)
{
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    std::vector<RECT> wanted;
    for (const RECT& monitor : monitors) {
        RECT parts[4];
        const int count = CoverRects(monitor, saver, parts);
        for (int i = 0; i < count; ++i) {
            const bool known = std::any_of(wanted.begin(), wanted.end(),
                                           [&](const RECT& rect) { return SameRect(rect, parts[i]); });
            if (!known) {
                wanted.push_back(parts[i]);
            }
        }
    }
    return wanted;
}

void DestroyCover(const Cover& cover)
{
    if (IsWindow(cover.window)) {
        DestroyWindow(cover.window);
    }
}

} // namespace

int CoverRects(const RECT& monitor, const RECT& saver, RECT out[4])
{
    if (Empty(monitor)) {
        return 0;
    }
    const RECT meet = {std::max(monitor.left, saver.left), std::max(monitor.top, saver.top),
                       std::min(monitor.right, saver.right), std::min(monitor.bottom, saver.bottom)};
    if (Empty(meet)) {
        out[0] = monitor;
        return 1;
    }
    int count = 0;
    if (meet.top > monitor.top) {
        out[count++] = RECT{monitor.left, monitor.top, monitor.right, meet.top};
    }
    if (meet.bottom < monitor.bottom) {
        out[count++] = RECT{monitor.left, meet.bottom, monitor.right, monitor.bottom};
    }
    if (meet.left > monitor.left) {
        out[count++] = RECT{monitor.left, meet.top, meet.left, meet.bottom};
    }
    if (meet.right < monitor.right) {
        out[count++] = RECT{meet.right, meet.top, monitor.right, meet.bottom};
    }
    return count;
}

void CoverOtherMonitors(HINSTANCE instance, HWND saver)
{
    coverInstance = instance;
    saverWindow = saver;
    UpdateMonitorCovers();
}

void UpdateMonitorCovers()
{
    RECT saver = {};
    if (saverWindow == nullptr || !GetWindowRect(saverWindow, &saver)) {
        UncoverMonitors();
        return;
    }
    const std::vector<RECT> wanted = WantedCovers(saver);
    // Covers that no longer fit a monitor go; those that do stay as they are.
    for (auto it = covers.begin(); it != covers.end();) {
        const bool keep = IsWindow(it->window) &&
                          std::any_of(wanted.begin(), wanted.end(), [&](const RECT& rect) { return SameRect(rect, it->rect); });
        if (keep) {
            ++it;
        } else {
            DestroyCover(*it);
            it = covers.erase(it);
        }
    }
    if (wanted.empty() || !RegisterCoverClass(coverInstance)) {
        return;
    }
    for (const RECT& rect : wanted) {
        const bool covered = std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) { return SameRect(cover.rect, rect); });
        if (covered) {
            continue;
        }
        HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kCoverClass, "",
                                      WS_POPUP | WS_CLIPSIBLINGS, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, nullptr, nullptr, coverInstance, nullptr);
        if (window == nullptr) {
            continue;
        }
        covers.push_back(Cover{rect, window});
        // Shown without taking the keyboard from the saver window.
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
}

HWND MonitorCoverAt(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < covers.size() ? covers[static_cast<std::size_t>(index)].window : nullptr;
}

void UncoverMonitors()
{
    // Emptied first: destroying a cover may dispatch messages that look here.
    const std::vector<Cover> gone = std::move(covers);
    covers.clear();
    for (const Cover& cover : gone) {
        DestroyCover(cover);
    }
    saverWindow = nullptr;
}
