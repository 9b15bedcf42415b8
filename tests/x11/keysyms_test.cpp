/*
 * Checks the translation from X keysyms to Win32 virtual-key codes by calling it directly, with no
 * display opened. One test walks pairs of keysym and expected code; the other passes keysyms
 * without a Win32 counterpart and expects one common code.
 */
#ifdef JS_HAVE_X11
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "platform/backends/shared/keysyms.h"

#include <X11/keysym.h>
#include <X11/XF86keysym.h>

namespace {

struct KeyCase {
    unsigned long keysym;
    int vk;
};

TEST(X11Keys, SymbolsBecomeWin32Codes)
{
    // Several keysyms may share a code: left and right modifiers give the same VK_SHIFT,
    // VK_CONTROL or VK_MENU, and XK_a and XK_A both give 'A'. On the keypad the keysym itself
    // decides: XK_KP_9 is VK_NUMPAD9, but XK_KP_Home is VK_HOME.
    const KeyCase cases[] = {
        {XK_a, 'A'}, {XK_z, 'Z'}, {XK_A, 'A'}, {XK_0, '0'}, {XK_9, '9'},
        {XK_Left, VK_LEFT}, {XK_Up, VK_UP}, {XK_Right, VK_RIGHT}, {XK_Down, VK_DOWN},
        {XK_Shift_L, VK_SHIFT}, {XK_Shift_R, VK_SHIFT},
        {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU}, {XK_Alt_R, VK_MENU}, {XK_ISO_Level3_Shift, VK_MENU},
        {XK_Escape, VK_ESCAPE}, {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN},
        {XK_space, VK_SPACE}, {XK_Tab, VK_TAB}, {XK_ISO_Left_Tab, VK_TAB}, {XK_BackSpace, VK_BACK},
        {XK_F1, VK_F1}, {XK_F10, VK_F10}, {XK_F12, VK_F12}, {XK_F24, 0x87},
        {XK_KP_0, VK_NUMPAD0}, {XK_KP_9, VK_NUMPAD9}, {XK_KP_Home, VK_HOME}, {XK_KP_Delete, VK_DELETE},
        {XK_KP_Add, VK_ADD}, {XK_KP_Divide, VK_DIVIDE}, {XK_KP_Decimal, VK_DECIMAL},
        {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE}, {XK_Prior, VK_PRIOR}, {XK_Next, VK_NEXT},
        {XK_Caps_Lock, VK_CAPITAL}, {XK_Num_Lock, VK_NUMLOCK}, {XK_Super_L, VK_LWIN}, {XK_Menu, VK_APPS},
        {XK_semicolon, 0xBA}, {XK_comma, 0xBC}, {XK_slash, 0xBF}, {XK_bracketleft, 0xDB},
        {XK_Henkan_Mode, 0x1C}, {XK_Muhenkan, 0x1D}, {XF86XK_AudioMute, 0xAD},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(ks_VirtualKeyFromKeysym(c.keysym), c.vk) << "keysym 0x" << std::hex << c.keysym;
    }
}

TEST(X11Keys, SymbolsWithoutCounterpartAreStillKeys)
{
    // A key Windows cannot name still arrives, so it still closes the saver.
    for (unsigned long keysym : {0ul, static_cast<unsigned long>(XK_Greek_alpha), 0x1234567ul}) {
        // Zero is X's NoSymbol, so even a key without a symbol must give 0xFF and not 0.
        EXPECT_EQ(ks_VirtualKeyFromKeysym(keysym), 0xFF) << keysym;
    }
}

} // namespace
#endif
