// The thread's message queue, timers and the default window procedure.
// Retrieval follows Windows: posted messages first, then the quit request,
// then input, then WM_PAINT for an invalid window, and WM_TIMER only when
// nothing else is waiting; a timer never has more than one WM_TIMER due.
#include "keyboard_state.h"
#include "ws_internal.h"

#include <deque>
#include <new>

namespace {

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    TIMERPROC proc;
    std::uint64_t due;
};

// Input waits in its own queue; a pseudo entry releases every key when the
// keyboard is lost, in order with the key messages around it.
struct InputEntry {
    MSG message;
    bool releaseAll;
};

std::deque<MSG> posted;
std::deque<InputEntry> input;
std::vector<Timer> timers;
bool quitPosted = false;
int quitCode = 0;
bool closedAll = false; // the backend ended the session: no window remains, GetMessageA ends
bool altHeld = false;
bool altAlone = false; // Alt went down and no other key followed, so its release opens the menu
UINT_PTR nextThreadTimer = 0x7FFF;

constexpr UINT kMinimumPeriod = 10;
constexpr UINT kMaximumPeriod = 0x7FFFFFFF;

unsigned long HandleValue(HWND window)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window));
}

bool InRange(UINT message, UINT low, UINT high)
{
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

// hwnd filter: null takes everything; otherwise the window and its children.
bool ForWindow(HWND target, HWND filter)
{
    if (filter == nullptr) {
        return true;
    }
    for (const ws_Window* window = ws_Find(target); window != nullptr; window = ws_Find(window->parent)) {
        if (window->handle == filter) {
            return true;
        }
    }
    return false;
}

MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG made = {};
    made.hwnd = window;
    made.message = message;
    made.wParam = wParam;
    made.lParam = lParam;
    made.time = static_cast<DWORD>(ws_Now());
    GetCursorPos(&made.pt);
    return made;
}

LPARAM KeyParam(bool up, bool repeat, bool alt)
{
    std::uint32_t value = 1; // repeat count
    if (alt) {
        value |= 1u << 29;
    }
    if (repeat || up) {
        value |= 1u << 30; // the key was down before
    }
    if (up) {
        value |= 1u << 31;
    }
    return static_cast<LPARAM>(static_cast<std::int32_t>(value));
}

LPARAM PointParam(HWND window, int screenX, int screenY)
{
    const POINT origin = ws_ScreenOrigin(ws_Find(window));
    return MAKELPARAM(screenX - origin.x, screenY - origin.y);
}

WPARAM ButtonFlags()
{
    WPARAM flags = 0;
    if (GetKeyState(VK_LBUTTON) & 0x8000) flags |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) & 0x8000) flags |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) & 0x8000) flags |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) & 0x8000) flags |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000) flags |= MK_CONTROL;
    return flags;
}

void AddInput(const MSG& message)
{
    input.push_back(InputEntry{message, false});
}

void CloseAll()
{
    closedAll = true;
    for (HWND window : ws_Windows()) {
        if (ws_Find(window) != nullptr && ws_IsTopLevel(ws_Find(window))) {
            DestroyWindow(window);
        }
    }
    // Children of foreign windows have no top-level window of ours above them.
    for (HWND window : ws_Windows()) {
        if (ws_Find(window) != nullptr) {
            DestroyWindow(window);
        }
    }
}

// Turns one native event into queued messages (or acts on it at once, for
// what Windows does outside the queue).
void Translate(const ws_Event& event)
{
    switch (event.kind) {
    case ws_Event::KeyDown:
    case ws_Event::KeyUp: {
        const bool down = event.kind == ws_Event::KeyDown;
        HWND target = ws_Find(event.window) ? event.window : ws_Focus();
        if (event.vk == VK_MENU) {
            altHeld = down;
        }
        const bool alt = event.alt || altHeld;
        if (target == nullptr) {
            // Nobody has the keyboard; the key state still follows the key.
            ws_KeyStateChange(event.vk, down);
            return;
        }
        const bool system = alt || event.vk == VK_F10 || event.vk == VK_MENU;
        const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        AddInput(Make(target, message, static_cast<WPARAM>(event.vk), KeyParam(!down, event.repeat, alt)));
        return;
    }
    case ws_Event::MouseMove: {
        HWND target = ws_Find(event.window) ? event.window : ws_WindowAt(event.x, event.y);
        if (target == nullptr) {
            return;
        }
        // Moves pile up into one, as on Windows.
        if (!input.empty() && !input.back().releaseAll && input.back().message.message == WM_MOUSEMOVE &&
            input.back().message.hwnd == target) {
            input.pop_back();
        }
        AddInput(Make(target, WM_MOUSEMOVE, ButtonFlags(), PointParam(target, event.x, event.y)));
        return;
    }
    case ws_Event::ButtonDown:
    case ws_Event::ButtonUp: {
        HWND target = ws_Find(event.window) ? event.window : ws_WindowAt(event.x, event.y);
        static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        static const int keys[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        if (event.button < 0 || event.button > 2) {
            return;
        }
        const bool down = event.kind == ws_Event::ButtonDown;
        if (target == nullptr) {
            ws_KeyStateChange(keys[event.button], down);
            return;
        }
        AddInput(Make(target, down ? downs[event.button] : ups[event.button], ButtonFlags(),
                      PointParam(target, event.x, event.y)));
        return;
    }
    case ws_Event::FocusLost:
        altHeld = false;
        input.push_back(InputEntry{MSG{}, true});
        return;
    case ws_Event::NativeGone:
        ws_Trace("native gone %lu", static_cast<unsigned long>(event.native));
        for (HWND window : ws_Windows()) {
            const ws_Window* record = ws_Find(window);
            if (record != nullptr && record->parentNative == static_cast<std::uint32_t>(event.native)) {
                DestroyWindow(window);
            }
        }
        return;
    case ws_Event::NativeResized:
        for (HWND window : ws_Windows()) {
            ws_Window* record = ws_Find(window);
            if (record != nullptr && record->parentNative == static_cast<std::uint32_t>(event.native)) {
                record->width = event.width < 0 ? 0 : event.width;
                record->height = event.height < 0 ? 0 : event.height;
                ws_CurrentBackend()->resizeWindow(window, record->width, record->height);
                SendMessageA(window, WM_SIZE, 0, MAKELPARAM(record->width, record->height));
                if (ws_Find(window) != nullptr) {
                    ws_InvalidateAll(record, true);
                }
            }
        }
        return;
    case ws_Event::DisplayChanged: {
        // Sent, as Windows does, to every top-level window, hidden ones too.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        ws_Trace("displaychange %dx%d monitors=%d", width, height, GetSystemMetrics(SM_CMONITORS));
        for (HWND window : ws_Windows()) {
            const ws_Window* record = ws_Find(window);
            if (record != nullptr && ws_IsTopLevel(record) && record->parentNative == 0 && !record->destroying) {
                SendMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
            }
        }
        return;
    }
    case ws_Event::CloseAll:
        ws_Trace("close all");
        CloseAll();
        return;
    case ws_Event::None:
        return;
    }
}

// Takes every event the backend has ready, without waiting. A stop
// signal counts as the end of the session.
void Drain()
{
    const ws_Backend* backend = ws_CurrentBackend();
    ws_Event event;
    ws_NoteAlive();
    if (ws_TakeStopRequest()) {
        ws_Trace("stop signal");
        ws_Event stop = {};
        stop.kind = ws_Event::CloseAll;
        Translate(stop);
    }
    while (backend->waitEvent(0, &event)) {
        Translate(event);
    }
}

// Key state follows key messages as they are taken from the queue.
void Retrieved(const MSG& message)
{
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    static const UINT buttonDowns[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT buttonUps[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static const int buttons[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (down || up) {
        const int vk = static_cast<int>(message.wParam);
        const bool repeat = down && (static_cast<std::uint32_t>(message.lParam) & (1u << 30)) != 0;
        if (!repeat || (GetKeyState(vk) & 0x8000) == 0) {
            ws_KeyStateChange(vk, down);
        }
        ws_Trace("input %s %#x", down ? (message.message == WM_KEYDOWN ? "keydown" : "syskeydown")
                                      : (message.message == WM_KEYUP ? "keyup" : "syskeyup"), vk);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (message.message == buttonDowns[i] || message.message == buttonUps[i]) {
            ws_KeyStateChange(buttons[i], message.message == buttonDowns[i]);
            ws_Trace("input button %d %s", i, message.message == buttonDowns[i] ? "down" : "up");
            return;
        }
    }
    if (message.message == WM_MOUSEMOVE) {
        ws_Trace("input move %d,%d", message.pt.x, message.pt.y);
    }
}

// Finds the next message by Windows' order; false when none is ready now.
bool Next(MSG* out, HWND filter, UINT low, UINT high, bool remove)
{
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (ForWindow(it->hwnd, filter) && InRange(it->message, low, high)) {
            *out = *it;
            if (remove) {
                posted.erase(it);
            }
            return true;
        }
    }
    if (quitPosted && InRange(WM_QUIT, low, high)) {
        *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
        if (remove) {
            quitPosted = false;
        }
        return true;
    }
    for (auto it = input.begin(); it != input.end();) {
        if (it->releaseAll) {
            // Only a removing retrieval acts on it, as it would on the key messages.
            if (!remove) {
                ++it;
                continue;
            }
            ws_ReleaseAllKeys();
            it = input.erase(it);
            continue;
        }
        if (ForWindow(it->message.hwnd, filter) && InRange(it->message.message, low, high)) {
            *out = it->message;
            if (remove) {
                input.erase(it);
                Retrieved(*out);
            }
            return true;
        }
        ++it;
    }
    if (InRange(WM_PAINT, low, high)) {
        for (HWND window : ws_Windows()) {
            const ws_Window* record = ws_Find(window);
            // A window nobody can see keeps its invalid area until it is seen.
            if (record->invalid && ws_IsShowing(record) && ForWindow(window, filter) && ws_Seen(record)) {
                // WM_PAINT stays until the window is validated.
                *out = Make(window, WM_PAINT, 0, 0);
                return true;
            }
        }
    }
    if (InRange(WM_TIMER, low, high)) {
        const std::uint64_t now = ws_Now();
        std::size_t best = timers.size();
        for (std::size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].due <= now && ForWindow(timers[i].window, filter) &&
                (best == timers.size() || timers[i].due < timers[best].due)) {
                best = i;
            }
        }
        if (best < timers.size()) {
            Timer& timer = timers[best];
            *out = Make(timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc));
            if (remove) {
                // The next expiry keeps the period's rhythm, but a late loop
                // never gets a burst of catch-up ticks.
                timer.due += timer.period;
                if (timer.due <= now) {
                    timer.due = now + timer.period;
                }
                ws_Trace("tick %#lx %lu", HandleValue(timer.window), static_cast<unsigned long>(timer.id));
                ws_NoteFrameTick();
            }
            return true;
        }
    }
    return false;
}

std::uint64_t NextTimerDue(HWND filter)
{
    std::uint64_t due = UINT64_MAX;
    for (const Timer& timer : timers) {
        if (ForWindow(timer.window, filter) && timer.due < due) {
            due = timer.due;
        }
    }
    return due;
}

bool NothingLeft()
{
    return ws_LiveWindowCount() == 0 && posted.empty() && input.empty() && !quitPosted;
}

} // namespace

void ws_ForgetWindowMessages(HWND window)
{
    for (auto it = posted.begin(); it != posted.end();) {
        it = it->hwnd == window ? posted.erase(it) : it + 1;
    }
    for (auto it = input.begin(); it != input.end();) {
        it = !it->releaseAll && it->message.hwnd == window ? input.erase(it) : it + 1;
    }
}

void ws_KillWindowTimers(HWND window)
{
    for (auto it = timers.begin(); it != timers.end();) {
        it = it->window == window ? timers.erase(it) : it + 1;
    }
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
try {
    if (window != nullptr && ws_Require(window) == nullptr) {
        return FALSE;
    }
    if (!ws_MayAllocate()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    posted.push_back(Make(window, message, wParam, lParam));
    return TRUE;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

void WINAPI PostQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
    ws_Trace("quit %d", exitCode);
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ws_Window* record = ws_Require(window);
    if (record == nullptr || record->proc == nullptr) {
        return 0;
    }
    return record->proc(window, message, wParam, lParam);
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
try {
    if (message == nullptr) {
        return FALSE;
    }
    if (window != nullptr && ws_Require(window) == nullptr) {
        return FALSE;
    }
    Drain();
    return Next(message, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
try {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window != nullptr && ws_Require(window) == nullptr) {
        return -1;
    }
    const ws_Backend* backend = ws_CurrentBackend();
    for (;;) {
        Drain();
        if (Next(message, window, filterMin, filterMax, true)) {
            return message->message == WM_QUIT ? FALSE : TRUE;
        }
        if (closedAll && NothingLeft()) {
            // The session is over and nothing of ours is left to wait for.
            *message = Make(nullptr, WM_QUIT, 0, 0);
            return FALSE;
        }
        ws_Event event;
        if (backend->waitEvent(NextTimerDue(window), &event)) {
            Translate(event);
        }
    }
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
BOOL WINAPI TranslateMessage(const MSG* message)
try {
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    const int vk = static_cast<int>(message->wParam);
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    int character = -1;
    if (vk >= 'A' && vk <= 'Z') {
        const bool capital = (GetKeyState(VK_CAPITAL) & 1) != 0;
        character = control ? vk - 'A' + 1 : (shift != capital ? vk : vk - 'A' + 'a');
    } else if (vk >= '0' && vk <= '9' && !shift) {
        character = vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        character = '0' + vk - VK_NUMPAD0;
    } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) {
        character = vk;
    }
    if (character < 0) {
        return FALSE;
    }
    // The character comes next, before anything posted later.
    posted.push_front(Make(message->hwnd, message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                           static_cast<WPARAM>(character), message->lParam));
    return TRUE;
} catch (const std::bad_alloc&) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* message)
{
    if (message == nullptr) {
        return 0;
    }
    if (message->message == WM_TIMER && message->lParam != 0) {
        if (message->hwnd != nullptr && ws_Find(message->hwnd) == nullptr) {
            return 0;
        }
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    if (message->hwnd == nullptr) {
        return 0;
    }
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
try {
    if (window != nullptr && ws_Require(window) == nullptr) {
        return 0;
    }
    const UINT period = elapse < kMinimumPeriod ? kMinimumPeriod : (elapse > kMaximumPeriod ? kMaximumPeriod : elapse);
    const std::uint64_t due = ws_Now() + period;
    if (window == nullptr) {
        // A thread timer gets an id of its own unless it names one it already has.
        for (Timer& timer : timers) {
            if (timer.window == nullptr && timer.id == id && id != 0) {
                timer.period = period;
                timer.proc = proc;
                timer.due = due;
                return id;
            }
        }
        id = nextThreadTimer--;
        if (nextThreadTimer == 0) {
            nextThreadTimer = 0x7FFF;
        }
    } else {
        for (Timer& timer : timers) {
            if (timer.window == window && timer.id == id) {
                timer.period = period;
                timer.proc = proc;
                timer.due = due;
                return id == 0 ? 1 : id;
            }
        }
    }
    if (!ws_MayAllocate()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    timers.push_back(Timer{window, id, period, proc, due});
    ws_Trace("settimer %#lx %lu %u", HandleValue(window), static_cast<unsigned long>(id), period);
    return window != nullptr && id == 0 ? 1 : id;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id)
{
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->window == window && it->id == id) {
            timers.erase(it);
            ws_Trace("killtimer %#lx %lu", HandleValue(window), static_cast<unsigned long>(id));
            return TRUE;
        }
    }
    SetLastError(window != nullptr && ws_Find(window) == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        altAlone = wParam == VK_MENU;
        if (wParam == VK_F4 && (static_cast<std::uint32_t>(lParam) & (1u << 29)) != 0) {
            SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_KEYDOWN:
        altAlone = false;
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_F10 || (wParam == VK_MENU && altAlone)) {
            SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        altAlone = false;
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint) != nullptr) {
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        const ws_Window* record = ws_Find(window);
        const HDC dc = reinterpret_cast<HDC>(wParam);
        if (record == nullptr || dc == nullptr || ws_ClassOf(record)->background == nullptr) {
            return 0;
        }
        const HGDIOBJ oldBrush = SelectObject(dc, ws_ClassOf(record)->background);
        const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        // A null pen draws no outline, and the fill stops one short of right and bottom.
        Rectangle(dc, 0, 0, record->width + 1, record->height + 1);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        return 1;
    }
    default:
        return 0;
    }
}
