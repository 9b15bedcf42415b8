// The thread's keyboard state, as GetKeyState and GetKeyboardState report
// it: per virtual key, bit 7 while the key is down and bit 0 as the toggle.
#include "../win32.h"
#include "keyboard_state.h"

#include <cstring>

namespace {

constexpr BYTE downBit = 0x80;
constexpr BYTE toggleBit = 0x01;
constexpr int keyCount = 256;

BYTE keyState[keyCount] = {};

bool IsDown(int vk)
{
    return (keyState[vk] & downBit) != 0;
}

// A press toggles only on the way down; a repeat of a held key does not.
void SetKey(int vk, bool down)
{
    BYTE& key = keyState[vk];
    if (down) {
        if ((key & downBit) == 0) {
            key = static_cast<BYTE>(key ^ toggleBit);
        }
        key = static_cast<BYTE>(key | downBit);
    } else {
        key = static_cast<BYTE>(key & ~downBit);
    }
}

struct SidedKey {
    int generic;
    int left;
    int right;
};

constexpr SidedKey sidedKeys[] = {
    {VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
    {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
    {VK_MENU, VK_LMENU, VK_RMENU},
};

} // namespace

void ws_KeyStateChange(int vk, bool down)
{
    if (vk < 0 || vk >= keyCount) {
        return;
    }
    for (const SidedKey& sided : sidedKeys) {
        if (vk == sided.left || vk == sided.right) {
            // The generic key is down while either side is.
            SetKey(vk, down);
            SetKey(sided.generic, IsDown(sided.left) || IsDown(sided.right));
            return;
        }
        if (vk == sided.generic) {
            // A generic report names no side. Presses take the left key,
            // then the right one (a second key of the kind held); each
            // release lets one go, so the generic key stays down while the
            // other is still held.
            if (down) {
                SetKey(IsDown(sided.left) ? sided.right : sided.left, true);
            } else {
                SetKey(IsDown(sided.right) ? sided.right : sided.left, false);
            }
            SetKey(sided.generic, IsDown(sided.left) || IsDown(sided.right));
            return;
        }
    }
    SetKey(vk, down);
}

void ws_ReleaseAllKeys()
{
    for (BYTE& key : keyState) {
        key = static_cast<BYTE>(key & ~downBit);
    }
}

SHORT WINAPI GetKeyState(int key)
{
    if (key < 0 || key >= keyCount) {
        return 0;
    }
    // A held key reads as its state byte sign-extended (0xFF80, or 0xFF81
    // when toggled), as Windows reports it; only bits 7 and 0 count.
    const BYTE state = keyState[key];
    const unsigned value = ((state & downBit) != 0 ? 0xFF80u : 0u) | ((state & toggleBit) != 0 ? 1u : 0u);
    return static_cast<SHORT>(value);
}

SHORT WINAPI GetAsyncKeyState(int key)
{
    // One thread and one queue: the asynchronous state is the thread's.
    if (key < 0 || key >= keyCount) {
        return 0;
    }
    return static_cast<SHORT>(IsDown(key) ? 0x8000u : 0u);
}

BOOL WINAPI GetKeyboardState(BYTE* state)
{
    if (state == nullptr) {
        return FALSE;
    }
    std::memcpy(state, keyState, sizeof keyState);
    return TRUE;
}

BOOL WINAPI SetKeyboardState(BYTE* state)
{
    if (state == nullptr) {
        return FALSE;
    }
    std::memcpy(keyState, state, sizeof keyState);
    return TRUE;
}
