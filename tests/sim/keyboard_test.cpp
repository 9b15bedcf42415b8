/*
 * Writes a key table through SetKeyboardState and checks what GetKeyState and GetKeyboardState
 * return. Outside Windows it also drives the ws_ functions that report presses and releases. The
 * fixture clears the keyboard before each test, so a test starts with no key held and no toggle
 * set. The feed tests are sequences: each expectation rests on the presses and releases before it.
 */
#include "platform/win32.h"

#ifndef _WIN32
#include "platform/user/keyboard_state.h"
#endif

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

namespace {

class KeyboardTest : public testsim::SimFixture {};

TEST_F(KeyboardTest, ScriptedStateReachesGetKeyState)
{
    struct Case {
        BYTE state;
        SHORT expected;
    };
    // Only bits 0x80 (held) and 0x01 (toggled) may reach the result: 0xFF has both and gives -128
    // + 1 = -127, while 0x7E and 0x40 have neither and give 0.
    const Case cases[] = {
        {0x00, 0},
        {0x80, -128},
        {0x01, 1},
        {0x81, -127},
        {0xFF, -127},
        {0x7E, 0},
        {0x40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        BYTE keys[256] = {};
        keys['A'] = c.state;
        ASSERT_TRUE(SetKeyboardState(keys));
        EXPECT_EQ(GetKeyState('A'), c.expected);
        EXPECT_EQ(GetKeyState('A') < 0, (c.state & 0x80) != 0) << "held means negative";
        EXPECT_EQ(GetKeyState('B'), 0);
        BYTE back[256] = {};
        ASSERT_TRUE(GetKeyboardState(back));
        // Compared only in the two meaningful bits, so the table may keep or drop the others.
        EXPECT_EQ(back['A'] & 0x81, c.state & 0x81);
    }
}

#ifndef _WIN32
// The feed from key messages, which only our layer has.
TEST_F(KeyboardTest, PressesToggleOnceAndReleasesClear)
{
    // A press from the up state flips the toggle as well as holding the key: -128 + 1 = -127.
    ws_KeyStateChange(VK_CAPITAL, true);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), -127);
    ws_KeyStateChange(VK_CAPITAL, true); // auto-repeat of the held key
    EXPECT_EQ(GetKeyState(VK_CAPITAL), -127);
    ws_KeyStateChange(VK_CAPITAL, false);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), 0);
    // The second real press flips the toggle back off, leaving the held bit alone: -128.
    ws_KeyStateChange(VK_CAPITAL, true);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), -128);
    EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), static_cast<SHORT>(0x8000));
    ws_ReleaseAllKeys();
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
}

TEST_F(KeyboardTest, SidedModifiersKeepTheGenericKey)
{
    struct Sided {
        int generic, left, right;
    };
    const Sided keys[] = {
        {VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
        {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
        {VK_MENU, VK_LMENU, VK_RMENU},
    };
    for (const Sided& k : keys) {
        SCOPED_TRACE(k.generic);
        // Also zeroes the toggle bits, which the check for exactly one toggle below depends on.
        HoldKeys({});
        ws_KeyStateChange(k.left, true);
        EXPECT_LT(GetKeyState(k.generic), 0);
        ws_KeyStateChange(k.right, true);
        ws_KeyStateChange(k.left, false);
        EXPECT_LT(GetKeyState(k.generic), 0) << "the right one is still down";
        EXPECT_GE(GetKeyState(k.left), 0);
        ws_KeyStateChange(k.right, false);
        EXPECT_GE(GetKeyState(k.generic), 0);
        // The generic key went down once (the sides overlapped): toggled.
        EXPECT_EQ(GetKeyState(k.generic) & 1, 1);

        // Reports of the generic key alone (a backend that cannot tell the
        // sides) take the left key, then the right: with two keys of the
        // kind held, releasing one leaves the generic key down.
        ws_KeyStateChange(k.generic, true);
        EXPECT_LT(GetKeyState(k.generic), 0);
        EXPECT_LT(GetKeyState(k.left), 0);
        ws_KeyStateChange(k.generic, true);
        EXPECT_LT(GetKeyState(k.right), 0);
        ws_KeyStateChange(k.generic, false);
        EXPECT_LT(GetKeyState(k.generic), 0);
        ws_KeyStateChange(k.generic, false);
        EXPECT_GE(GetKeyState(k.generic), 0);
        EXPECT_GE(GetKeyState(k.left), 0);
        EXPECT_GE(GetKeyState(k.right), 0);
    }
}

TEST_F(KeyboardTest, OutOfRangeKeysAreIgnored)
{
    // -1 and 256 lie just outside the table's 0 to 255.
    for (int vk : {-1, 256, 100000}) {
        ws_KeyStateChange(vk, true);
        EXPECT_EQ(GetKeyState(vk), 0);
        EXPECT_EQ(GetAsyncKeyState(vk), 0);
    }
    EXPECT_FALSE(SetKeyboardState(nullptr));
    EXPECT_FALSE(GetKeyboardState(nullptr));
}
#endif

} // namespace
