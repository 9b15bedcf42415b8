// The headless backend's events: the script's entries at their virtual
// times, the pointer.
#include "platform/user/window_system.h"
#include "platform/backends/headless/internal.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

// Hands out one event per wait, or a timeout, and moves the virtual clock to the moment it
// happens. HeadlessWaitEvent looks first at the queue of events the backend made itself, then at
// whether the session has ended, then at the script, and last at the deadline and the session's
// end. Script entries also update the pointer and the foreign windows in headless_g before their
// event is returned, so a caller that asks about them sees the new state. Moving the pointer from
// the program queues an event for the next wait.
ws_Event headless_MakeEvent(ws_Event::Kind kind)
{
    ws_Event event = {};
    event.kind = kind;
    return event;
}

namespace {

// Polls up to 6000 times, 10 ms apart, which makes the 60 seconds. The file is tested before the
// first sleep, so one that exists costs no wait. Virtual time stands still meanwhile, and the
// script goes on even if the file never appears.
void WaitForFile(const std::string& path)
{
    struct stat info;
    // A stop signal ends the wait, so the session can close at once.
    for (int i = 0; i < 6000 && stat(path.c_str(), &info) != 0 && !ws_StopPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool HeadlessWaitEvent(std::uint64_t deadline, ws_Event* out)
{
    for (;;) {
        if (!headless_g.pending.empty()) {
            *out = headless_g.pending.front();
            headless_g.pending.pop_front();
            return true;
        }
        if (headless_g.ended) {
            // The session is over; a wait without limit still ends.
            if (deadline == UINT64_MAX) {
                *out = headless_MakeEvent(ws_Event::CloseAll);
                return true;
            }
            // Time still passes after the end, so a caller waiting for a timer reaches it.
            headless_AdvanceTo(deadline);
            return false;
        }
        // A deadline in the past must not hide entries the clock has already passed, so the limit
        // is never before now. An entry due exactly at the deadline or at the session's end still
        // runs.
        const std::uint64_t limit = std::max(deadline, headless_g.now);
        if (!headless_g.script.empty() && headless_g.script.front().time <= limit && headless_g.script.front().time <= headless_g.end) {
            headless_Entry entry = headless_g.script.front();
            // Taken off before it acts, since the branches below may start the loop again and
            // would otherwise meet the same entry.
            headless_g.script.pop_front();
            headless_AdvanceTo(entry.time);
            if (entry.action == headless_Action::WaitFile) {
                WaitForFile(entry.path);
                continue;
            }
            if (entry.action == headless_Action::Monitors) {
                // A good list queues a DisplayChanged event, which the next turn of the loop
                // returns. A bad one queues nothing and the script moves on.
                headless_SetMonitors(entry.path.c_str());
                continue;
            }
            ws_Event event = entry.event;
            if (entry.action == headless_Action::CloseHost) {
                // The close button of the newest host window that is still there.
                auto open = std::find_if(headless_g.hosts.rbegin(), headless_g.hosts.rend(), [](std::uint32_t id) {
                    auto native = headless_g.natives.find(id);
                    return native != headless_g.natives.end() && !native->second.gone;
                });
                if (open == headless_g.hosts.rend()) {
                    continue;
                }
                event = headless_MakeEvent(ws_Event::NativeGone);
                event.native = *open;
                ws_Trace("host window %#lx closed", static_cast<unsigned long>(*open));
            }
            if (event.kind == ws_Event::MouseMove) {
                // Right and bottom lie just outside the desktop, so on one 1024 wide the last x is
                // 1023. The inner maximum keeps the bounds in order for a screen of size 0, as
                // std::clamp requires. The event then carries the clamped position.
                const RECT desk = headless_Desk();
                headless_g.cursor.x = std::clamp<LONG>(event.x, desk.left, std::max(desk.right - 1, desk.left));
                headless_g.cursor.y = std::clamp<LONG>(event.y, desk.top, std::max(desk.bottom - 1, desk.top));
                event.x = headless_g.cursor.x;
                event.y = headless_g.cursor.y;
            } else if (event.kind == ws_Event::ButtonDown || event.kind == ws_Event::ButtonUp) {
                // Button entries name no position, so they happen where the pointer is.
                event.x = headless_g.cursor.x;
                event.y = headless_g.cursor.y;
            } else if (event.kind == ws_Event::NativeGone) {
                auto native = headless_g.natives.find(static_cast<std::uint32_t>(event.native));
                if (native != headless_g.natives.end()) {
                    // Marked rather than erased, so the entry stays in the map; the closehost
                    // search skips windows with this mark.
                    native->second.gone = true;
                }
            } else if (event.kind == ws_Event::NativeResized) {
                auto native = headless_g.natives.find(static_cast<std::uint32_t>(event.native));
                if (native != headless_g.natives.end()) {
                    // The top left corner stays put and only the far edges move.
                    native->second.rect.right = native->second.rect.left + event.width;
                    native->second.rect.bottom = native->second.rect.top + event.height;
                }
            } else if (event.kind == ws_Event::CloseAll) {
                // Later waits take the ended branch above, so entries left in the script are not
                // run.
                headless_g.ended = true;
            }
            *out = event;
            return true;
        }
        // Nothing scripted comes before the deadline.
        if (deadline >= headless_g.end || (deadline == UINT64_MAX && headless_g.script.empty())) {
            // With the end at 60000 and a deadline of 70000, the clock stops at 60000 and CloseAll
            // is returned instead of a timeout. Pictures due up to then are still taken.
            headless_AdvanceTo(std::max(headless_g.now, std::min(deadline, headless_g.end)));
            headless_g.ended = true;
            *out = headless_MakeEvent(ws_Event::CloseAll);
            return true;
        }
        // False tells the caller that the deadline came first; out is left untouched.
        headless_AdvanceTo(deadline);
        return false;
    }
}

void HeadlessSetCursorVisible(bool visible)
{
    headless_g.cursorVisible = visible;
}

bool HeadlessGetCursorPos(POINT* point)
{
    // The caller's point is not written when the pointer is unreadable.
    if (!headless_g.cursorReadable) {
        return false;
    }
    *point = headless_g.cursor;
    return true;
}

// Keeps the pointer on the desktop, with the same bounds as a scripted move. The comparison is
// made after clamping, so pushing against an edge it already touches queues no event.
bool HeadlessSetCursorPos(int x, int y)
{
    const POINT before = headless_g.cursor;
    const RECT desk = headless_Desk();
    headless_g.cursor.x = std::clamp<LONG>(x, desk.left, std::max(desk.right - 1, desk.left));
    headless_g.cursor.y = std::clamp<LONG>(y, desk.top, std::max(desk.bottom - 1, desk.top));
    if (headless_g.cursor.x != before.x || headless_g.cursor.y != before.y) {
        // Windows reports a moved pointer with a move message, as for the mouse.
        ws_Event event = headless_MakeEvent(ws_Event::MouseMove);
        event.x = headless_g.cursor.x;
        event.y = headless_g.cursor.y;
        headless_g.pending.push_back(event);
    }
    return true;
}

void headless_SetCursor(int x, int y)
{
    // Sets the position as given, without clamping it or queuing a move event, unlike
    // HeadlessSetCursorPos.
    headless_g.cursor = POINT{x, y};
}

void headless_SetCursorReadable(bool readable)
{
    headless_g.cursorReadable = readable;
}

bool headless_CursorVisible()
{
    return headless_g.cursorVisible;
}
