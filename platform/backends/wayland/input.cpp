// The Wayland backend's input: the seat's keyboard and pointer as they come
// and go, keys through the keymap the compositor sends (xkbcommon) into the
// one VK table, our own key repeat at the compositor's rate and delay, and
// the pointer hidden with a null cursor surface.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"
#include "platform/backends/shared/keysyms.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Turns what the seat's keyboard and pointer report into events on way_g.events, with all seat
// state reached through this accessor. way_BindSeat takes a seat, and OnCapabilities then creates
// or releases its devices. OnKeymap and OnModifiers keep the xkb state that OnKey reads, so keys
// are dropped until a keymap has come. Repeats are driven by the waiting loop, which asks
// way_RepeatDue how long to sleep and lets way_RunRepeats queue them. Input on surfaces that
// way_boxInput owns goes straight to its callbacks and not to the queue.
way_Seat& S()
{
    return way_g.seat;
}

// The window keys and buttons on a surface go to: the window itself or the
// host's child.
HWND InputWindow(wl_surface* surface)
{
    if (way_Window* w = way_WindowOfSurface(surface)) {
        return w->hwnd;
    }
    if (way_Host* h = way_HostOfSurface(surface)) {
        return h->child;
    }
    return nullptr;
}

// A position on a surface (logical units) in screen coordinates (pixels).
POINT ScreenPoint(wl_surface* surface, double sx, double sy)
{
    // On a surface 1920 pixels and 1280 logical units wide, 300 becomes 450. A logical size of
    // zero leaves the value unscaled and avoids dividing by it.
    const auto scaled = [](double v, int pixels, int logical) {
        return logical > 0 ? static_cast<int>(v * pixels / logical) : static_cast<int>(v);
    };
    if (way_Window* w = way_WindowOfSurface(surface)) {
        const way_Surface& s = w->surface;
        int ox = w->x, oy = w->y;
        // A fullscreen window lies where its output does, so the output's corner is used in place
        // of x and y.
        if (w->kind == way_Kind::Fullscreen && w->output) {
            const RECT r = way_ScreenRect(*w->output);
            ox = r.left;
            oy = r.top;
        }
        return POINT{ox + scaled(sx, s.width, s.logicalWidth), oy + scaled(sy, s.height, s.logicalHeight)};
    }
    // With no window to give an origin, the position stays relative to the surface.
    return POINT{static_cast<int>(sx), static_cast<int>(sy)};
}

bool AltActive()
{
    // The query gives -1 when the keymap has no such modifier, so only a positive result counts as
    // held.
    return S().xkbState && xkb_state_mod_name_is_active(S().xkbState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
}

bool IsKeypad(xkb_keysym_t sym)
{
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

// The key's symbol at the first level of its layout, as X11 looks keys up,
// so Shift does not change which key it is; keypad keys give their digit
// while Num Lock is on and Shift is not held.
xkb_keysym_t BaseSymbol(xkb_keycode_t code)
{
    xkb_keymap* map = S().keymap;
    xkb_layout_index_t layout = xkb_state_key_get_layout(S().xkbState, code);
    // A key without layouts has none in effect. Layout 0 then finds no symbols either, and
    // NoSymbol is returned.
    if (layout == XKB_LAYOUT_INVALID) {
        layout = 0;
    }
    const xkb_keysym_t* syms = nullptr;
    xkb_keysym_t sym = XKB_KEY_NoSymbol;
    if (xkb_keymap_key_get_syms_by_level(map, code, layout, 0, &syms) > 0) {
        sym = syms[0];
    }
    const bool numLock = xkb_state_mod_name_is_active(S().xkbState, XKB_MOD_NAME_NUM, XKB_STATE_MODS_EFFECTIVE) > 0;
    const bool shift = xkb_state_mod_name_is_active(S().xkbState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    // A keypad key with KP_Home on level 0 and KP_7 on level 1 gives KP_7 with Num Lock on, and
    // KP_Home again while Shift is held. The IsKeypad test keeps Num Lock from changing other
    // keys.
    if (numLock && !shift && xkb_keymap_key_get_syms_by_level(map, code, layout, 1, &syms) > 0 && IsKeypad(syms[0])) {
        sym = syms[0];
    }
    return sym;
}

// Every held key is let go: keys held now will send no release to us.
void ReleaseHeld(HWND window)
{
    // One FocusLost stands for all the held keys, in place of a KeyUp for each. If none was held,
    // nothing is queued.
    const bool any = std::any_of(S().keyDown.begin(), S().keyDown.end(), [](bool b) { return b; });
    S().keyDown.fill(false);
    S().repeating = false;
    if (any) {
        way_Push(way_Blank(ws_Event::FocusLost, window));
    }
}

// Clears both pointers, so a second call does nothing, as when way_DestroySeat follows
// ReleaseKeyboard.
void FreeKeymap()
{
    if (S().xkbState) {
        xkb_state_unref(S().xkbState);
        S().xkbState = nullptr;
    }
    if (S().keymap) {
        xkb_keymap_unref(S().keymap);
        S().keymap = nullptr;
    }
}

// --- keyboard -----------------------------------------------------------------

void OnKeymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    // The descriptor belongs to us and has to be closed on this path too. A size of zero would
    // wrap around in the size - 1 below.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    // The map's text ends with a NUL inside size.
    xkb_keymap* map = xkb_keymap_new_from_buffer(way_g.xkb, static_cast<const char*>(text), size - 1,
                                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that does not compile leaves the previous one in use.
    if (!map) {
        return;
    }
    FreeKeymap();
    S().keymap = map;
    S().xkbState = xkb_state_new(map);
}

// The list of keys already held is ignored: they give no KeyDown here, and OnKey drops their later
// release.
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*)
{
    S().keyboardFocus = surface;
    S().inputSerial = serial;
    way_KeyboardEntered(surface);
}

void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface* surface)
{
    // Done while the surface being left is still at hand, so FocusLost goes to its window.
    ReleaseHeld(InputWindow(surface));
    S().keyboardFocus = nullptr;
    way_KeyboardLeft(surface);
}

void OnKey(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state)
{
    S().inputSerial = serial;
    if (!S().xkbState || key >= S().keyDown.size()) {
        return;
    }
    // XKB keycodes are the evdev codes plus 8, so KEY_A, 30, is looked up as 38.
    const xkb_keycode_t code = key + 8;
    const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // The box gets presses only, with the symbol as Shift and the other modifiers make it. Such
    // keys are not recorded as held and do not repeat.
    if (way_boxInput.owns(S().keyboardFocus)) {
        if (down) {
            way_boxInput.key(xkb_state_key_get_one_sym(S().xkbState, code));
        }
        return;
    }
    const HWND window = InputWindow(S().keyboardFocus);
    // A release reuses the code stored at the press, so the two match even if Num Lock or the
    // layout changed in between.
    const int vk = down ? ks_VirtualKeyFromKeysym(BaseSymbol(code)) : S().keyVk[key];
    if (!down && !S().keyDown[key]) {
        return; // pressed before we had the keyboard
    }
    ws_Event e = way_Blank(down ? ws_Event::KeyDown : ws_Event::KeyUp, window);
    e.vk = vk;
    e.repeat = false;
    // The compositor sends modifiers after the key that changes them, so the press of Alt itself
    // is recognised by its code.
    e.alt = AltActive() || vk == VK_MENU;
    S().keyDown[key] = down;
    S().keyVk[key] = vk;
    if (window) {
        way_Push(e);
    }
    // The keymap decides which keys repeat. The latest such press takes over from an earlier one,
    // and letting go of some other key does not stop it. With a delay of 600, a press at 10000
    // first repeats at 10600.
    if (down && S().repeatRate > 0 && xkb_keymap_key_repeats(S().keymap, code)) {
        S().repeating = true;
        S().repeatKey = key;
        S().repeatNext = way_MonotonicMs() + static_cast<std::uint64_t>(std::max(S().repeatDelay, 0));
    } else if (!down && S().repeating && S().repeatKey == key) {
        S().repeating = false;
    }
}

void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t group)
{
    if (S().xkbState) {
        // Modifiers change only here, not in OnKey. The group arrives already worked out, so it
        // goes in as the locked layout with the other two at 0.
        xkb_state_update_mask(S().xkbState, depressed, latched, locked, 0, 0, group);
    }
}

void OnRepeatInfo(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay)
{
    S().repeatRate = std::max(rate, 0);
    S().repeatDelay = std::max(delay, 0);
    // A rate of 0 means no repeating, so one under way ends at once.
    if (S().repeatRate == 0) {
        S().repeating = false;
    }
}

// Filled in by name, so members that newer protocol headers add stay null. Their events do not
// arrive, because way_BindSeat binds version 5 at most.
const wl_keyboard_listener kKeyboardListener = [] {
    wl_keyboard_listener l{};
    l.keymap = OnKeymap;
    l.enter = OnKeyboardEnter;
    l.leave = OnKeyboardLeave;
    l.key = OnKey;
    l.modifiers = OnModifiers;
    l.repeat_info = OnRepeatInfo;
    return l;
}();

// --- pointer ------------------------------------------------------------------

void ApplyCursorNow()
{
    if (S().pointer && S().pointerFocus && !way_g.cursorVisible) {
        // The request must carry the serial of the latest enter. The cursor is undefined after
        // each enter, so OnPointerEnter calls this every time.
        wl_pointer_set_cursor(S().pointer, S().pointerSerial, nullptr, 0, 0);
    }
}

void OnPointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    S().pointerFocus = surface;
    S().pointerSerial = serial;
    S().pointerX = wl_fixed_to_double(x);
    S().pointerY = wl_fixed_to_double(y);
    // WayGetCursorPos sees the new place at once, but no MouseMove is queued: a surface appearing
    // under a resting pointer is not movement.
    way_g.cursor = ScreenPoint(surface, S().pointerX, S().pointerY);
    ApplyCursorNow();
}

void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*)
{
    // way_g.cursor keeps the last position seen.
    S().pointerFocus = nullptr;
}

void OnMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    S().pointerX = wl_fixed_to_double(x);
    S().pointerY = wl_fixed_to_double(y);
    // The box works in the surface's own logical units, and way_g.cursor is not updated for it.
    if (way_boxInput.owns(S().pointerFocus)) {
        way_boxInput.motion(static_cast<int>(S().pointerX), static_cast<int>(S().pointerY));
        return;
    }
    way_g.cursor = ScreenPoint(S().pointerFocus, S().pointerX, S().pointerY);
    const HWND window = InputWindow(S().pointerFocus);
    if (!window) {
        return;
    }
    // Only the latest of a run of moves matters, as Windows coalesces them.
    if (!way_g.events.empty() && way_g.events.back().kind == ws_Event::MouseMove &&
        way_g.events.back().window == window) {
        // Only the last queued event is replaced, so a move is never merged across a button or key
        // that came between.
        way_g.events.pop_back();
    }
    ws_Event e = way_Blank(ws_Event::MouseMove, window);
    e.x = way_g.cursor.x;
    e.y = way_g.cursor.y;
    way_Push(e);
}

void OnButton(void*, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button, std::uint32_t state)
{
    S().inputSerial = serial;
    const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (way_boxInput.owns(S().pointerFocus)) {
        if (button == BTN_LEFT) {
            way_boxInput.button(static_cast<int>(S().pointerX), static_cast<int>(S().pointerY), down);
        }
        return;
    }
    int which = -1;
    switch (button) {
    case BTN_LEFT: which = 0; break;
    case BTN_RIGHT: which = 1; break;
    case BTN_MIDDLE: which = 2; break;
    default: return; // side buttons
    }
    const HWND window = InputWindow(S().pointerFocus);
    if (!window) {
        return;
    }
    ws_Event e = way_Blank(down ? ws_Event::ButtonDown : ws_Event::ButtonUp, window);
    e.button = which;
    // Wayland's button event has no position, so the one from the latest enter or motion is used.
    e.x = way_g.cursor.x;
    e.y = way_g.cursor.y;
    e.alt = AltActive();
    way_Push(e);
}

// libwayland aborts on an event whose listener member is null, so these must exist although they
// do nothing.
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener kPointerListener = [] {
    wl_pointer_listener l{};
    l.enter = OnPointerEnter;
    l.leave = OnPointerLeave;
    l.motion = OnMotion;
    l.button = OnButton;
    l.axis = OnAxis;
    l.frame = OnPointerFrame;
    l.axis_source = OnAxisSource;
    l.axis_stop = OnAxisStop;
    l.axis_discrete = OnAxisDiscrete;
    return l;
}();

// --- the seat -----------------------------------------------------------------

void ReleaseKeyboard()
{
    if (!S().keyboard) {
        return;
    }
    // Must come before the focus is cleared, which is where the window for FocusLost is found.
    ReleaseHeld(InputWindow(S().keyboardFocus));
    // The release request exists from version 3; below that only the client's object can be
    // destroyed.
    if (wl_keyboard_get_version(S().keyboard) >= 3) {
        wl_keyboard_release(S().keyboard);
    } else {
        wl_keyboard_destroy(S().keyboard);
    }
    S().keyboard = nullptr;
    S().keyboardFocus = nullptr;
    FreeKeymap();
}

void ReleasePointer()
{
    if (!S().pointer) {
        return;
    }
    if (wl_pointer_get_version(S().pointer) >= 3) {
        wl_pointer_release(S().pointer);
    } else {
        wl_pointer_destroy(S().pointer);
    }
    S().pointer = nullptr;
    S().pointerFocus = nullptr;
}

// A virtual keyboard appears and goes with each use: the keyboard is taken
// when the capability comes and let go when it goes, so the next one is
// taken afresh with its own keymap.
void OnCapabilities(void*, wl_seat* seat, std::uint32_t caps)
{
    // caps is the whole current set, not a change. Comparing it with the devices held makes a
    // repeated announcement harmless.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !S().keyboard) {
        S().keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(S().keyboard, &kKeyboardListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && S().keyboard) {
        ReleaseKeyboard();
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !S().pointer) {
        S().pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(S().pointer, &kPointerListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && S().pointer) {
        ReleasePointer();
    }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = [] {
    wl_seat_listener l{};
    l.capabilities = OnCapabilities;
    l.name = OnSeatName;
    return l;
}();

} // namespace

void way_BindSeat(std::uint32_t name, std::uint32_t version)
{
    if (S().seat) {
        return; // one seat is enough for a saver
    }
    // Kept so that a registry removal, which gives only this number, can be matched to the seat.
    S().name = name;
    S().version = std::min(version, 5u);
    S().seat = static_cast<wl_seat*>(wl_registry_bind(way_g.registry, name, &wl_seat_interface, S().version));
    wl_seat_add_listener(S().seat, &kSeatListener, nullptr);
}

void way_DestroySeat()
{
    // The devices go before the seat they came from. A FocusLost queued here stays in
    // way_g.events, which the reset below does not touch.
    ReleaseKeyboard();
    ReleasePointer();
    if (S().seat) {
        if (wl_seat_get_version(S().seat) >= 5) {
            wl_seat_release(S().seat);
        } else {
            wl_seat_destroy(S().seat);
        }
    }
    FreeKeymap();
    S() = way_Seat{};
}

void way_ApplyCursor()
{
    ApplyCursorNow();
}

// Drops focus pointers to a surface that is going away, so later events and repeats do not look it
// up. Held keys stay recorded and no FocusLost is queued.
void way_ForgetSurface(wl_surface* surface)
{
    if (!surface) {
        return;
    }
    if (S().keyboardFocus == surface) {
        S().keyboardFocus = nullptr;
        S().repeating = false;
    }
    if (S().pointerFocus == surface) {
        S().pointerFocus = nullptr;
    }
}

// UINT64_MAX drops out of the std::min in WayWaitEvent, so without a repeat only the deadline
// counts.
std::uint64_t way_RepeatDue()
{
    return S().repeating ? S().repeatNext : UINT64_MAX;
}

void way_RunRepeats(std::uint64_t now)
{
    if (!S().repeating || now < S().repeatNext || S().repeatRate <= 0) {
        return;
    }
    const std::uint32_t key = S().repeatKey;
    const HWND window = InputWindow(S().keyboardFocus);
    // The key was let go or its focus has no window, so the repeat ends here and way_RepeatDue
    // stops waking the loop.
    if (!S().keyDown[key] || !window) {
        S().repeating = false;
        return;
    }
    ws_Event e = way_Blank(ws_Event::KeyDown, window);
    e.vk = S().keyVk[key];
    e.repeat = true;
    e.alt = AltActive() || e.vk == VK_MENU;
    way_Push(e);
    // A rate of 25 gives 40 ms, and rates above 1000 are raised from 0 to 1 ms. If a repeat due at
    // 5000 runs at 5200, the next is due at 5201, not 5040.
    const std::uint64_t interval = std::max<std::uint64_t>(1000u / static_cast<unsigned>(S().repeatRate), 1u);
    // A wait that overslept does not make up for the repeats it missed.
    S().repeatNext = std::max(S().repeatNext + interval, now + 1);
}

void WaySetCursorVisible(bool visible)
{
    // Remembered even with no pointer over us; the next OnPointerEnter applies it.
    way_g.cursorVisible = visible;
    ApplyCursorNow();
    way_Flush();
}

bool WayGetCursorPos(POINT* point)
{
    if (!way_g.display || !point) {
        return false;
    }
    // Only where the pointer was over a surface of ours is known.
    *point = way_g.cursor;
    return true;
}

bool WaySetCursorPos(int, int)
{
    // Clients cannot move the pointer on Wayland.
    return false;
}
