// The headless backend's monitors: a list of rectangles, the primary at the
// origin, changed by the settings or by the script.
#include "platform/backends/headless/internal.h"

#include <cctype>
#include <cstdio>

// "WxH+X+Y" entries separated by ';' or ','; the first is the primary, and
// every position is taken relative to it, so the primary lies at the origin.
bool headless_ParseMonitors(const std::string& text, std::vector<RECT>* out)
{
    std::vector<RECT> rects;
    for (const std::string& item : headless_Split(text, ";,")) {
        if (headless_Words(item).empty()) {
            continue;
        }
        int width = 0, height = 0, x = 0, y = 0;
        const char* p = item.c_str();
        const bool read = headless_ReadInt(&p, &width) && headless_Expect(&p, 'x') && headless_ReadInt(&p, &height) &&
                          headless_ReadInt(&p, &x) && headless_ReadInt(&p, &y);
        while (read && std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (!read || *p != '\0' || width <= 0 ||
            height <= 0 || width > 65535 || height > 65535 || x < -65535 || x > 65535 || y < -65535 || y > 65535) {
            return false;
        }
        rects.push_back(RECT{x, y, x + width, y + height});
    }
    if (rects.empty()) {
        return false;
    }
    const LONG dx = rects[0].left, dy = rects[0].top;
    for (RECT& rect : rects) {
        rect = RECT{rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy};
    }
    if (out != nullptr) {
        *out = std::move(rects);
    }
    return true;
}

// Every monitor inside one box: the desktop a picture shows.
RECT headless_Desk()
{
    RECT box = headless_g.monitors[0];
    for (const RECT& rect : headless_g.monitors) {
        box.left = std::min(box.left, rect.left);
        box.top = std::min(box.top, rect.top);
        box.right = std::max(box.right, rect.right);
        box.bottom = std::max(box.bottom, rect.bottom);
    }
    return box;
}

namespace {

void ApplyMonitors(std::vector<RECT> rects)
{
    headless_g.monitors = std::move(rects);
    headless_g.screenWidth = headless_g.monitors[0].right;
    headless_g.screenHeight = headless_g.monitors[0].bottom;
    const RECT desk = headless_Desk();
    headless_g.cursor.x = std::clamp<LONG>(headless_g.cursor.x, desk.left, std::max(desk.right - 1, desk.left));
    headless_g.cursor.y = std::clamp<LONG>(headless_g.cursor.y, desk.top, std::max(desk.bottom - 1, desk.top));
}

} // namespace

int HeadlessMonitors(RECT* out, int capacity)
{
    const int count = static_cast<int>(headless_g.monitors.size());
    for (int i = 0; i < count && i < capacity; ++i) {
        out[i] = headless_g.monitors[static_cast<std::size_t>(i)];
    }
    return count;
}

bool headless_SetMonitors(const char* list)
{
    std::vector<RECT> rects;
    if (list == nullptr || !headless_ParseMonitors(list, &rects)) {
        return false;
    }
    ApplyMonitors(std::move(rects));
    headless_g.pending.push_back(headless_MakeEvent(ws_Event::DisplayChanged));
    return true;
}
