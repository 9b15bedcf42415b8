/*
 * Turns one X11 key symbol into one Win32 virtual-key code. Letters, digits, keypad digits and
 * function keys are runs of consecutive values in both sets, so they are converted by offset;
 * other symbols are searched for in a constant table, and one that is not there ends in a fallback
 * code. The lookup keeps no state, so the result depends on the symbol alone. The XK_ macros must
 * stand before keysymdef.h, which declares only the symbol groups that are switched on.
 */
#include "platform/backends/shared/keysyms.h"

#include "platform/w32/user.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#define XK_KATAKANA
#include <X11/keysymdef.h>
#include <X11/XF86keysym.h>

namespace {

// Win32 codes that our subset header does not need elsewhere.
constexpr int kVkCancel = 0x03;
constexpr int kVkKana = 0x15;
constexpr int kVkKanji = 0x19;
constexpr int kVkConvert = 0x1C;
constexpr int kVkNonConvert = 0x1D;
constexpr int kVkVolumeMute = 0xAD;
constexpr int kVkVolumeDown = 0xAE;
constexpr int kVkVolumeUp = 0xAF;
constexpr int kVkMediaNext = 0xB0;
constexpr int kVkMediaPrev = 0xB1;
constexpr int kVkMediaStop = 0xB2;
constexpr int kVkMediaPlay = 0xB3;
constexpr int kVkOem1 = 0xBA;      // ;:
constexpr int kVkOemPlus = 0xBB;   // =+
constexpr int kVkOemComma = 0xBC;
constexpr int kVkOemMinus = 0xBD;
constexpr int kVkOemPeriod = 0xBE;
constexpr int kVkOem2 = 0xBF;      // /?
constexpr int kVkOem3 = 0xC0;      // `~
constexpr int kVkOem4 = 0xDB;      // [{
constexpr int kVkOem5 = 0xDC;      // backslash |
constexpr int kVkOem6 = 0xDD;      // ]}
constexpr int kVkOem7 = 0xDE;      // '"
constexpr int kVkOem102 = 0xE2;    // the extra key of 102-key keyboards
// Doubles as the "not found" result of the lookup, so no table entry should use it for a key that
// has a real code.
constexpr int kVkUnknown = 0xFF;

// The symbol has the type of the lookup's parameter, so the two compare without a conversion.
struct KeyPair {
    unsigned long keysym;
    int vk;
};

// Searched from the top, and the first match wins: a second entry for the same symbol would have
// no effect. Several symbols may share one code, as both Shift keys do. Letters, digits, keypad
// digits and F1 to F24 do not belong here, because the range tests return before the table is
// reached.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},
    {XK_Pause, VK_PAUSE},
    {XK_Break, kVkCancel},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_Sys_Req, VK_SNAPSHOT},
    {XK_Print, VK_SNAPSHOT},
    {XK_Escape, VK_ESCAPE},
    {XK_Delete, VK_DELETE},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_Begin, VK_CLEAR},
    {XK_Insert, VK_INSERT},
    {XK_Menu, VK_APPS},
    {XK_Num_Lock, VK_NUMLOCK},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU}, // AltGr is the right Alt on Windows
    {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},
    {XK_space, VK_SPACE},

    {XK_KP_Space, VK_SPACE},
    {XK_KP_Tab, VK_TAB},
    {XK_KP_Enter, VK_RETURN},
    {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},
    {XK_KP_End, VK_END},
    {XK_KP_Begin, VK_CLEAR},
    {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},

    // Punctuation by its unshifted and shifted symbol on a US layout.
    {XK_semicolon, kVkOem1},
    {XK_colon, kVkOem1},
    {XK_equal, kVkOemPlus},
    {XK_plus, kVkOemPlus},
    {XK_comma, kVkOemComma},
    {XK_less, kVkOem102},
    {XK_minus, kVkOemMinus},
    {XK_underscore, kVkOemMinus},
    {XK_period, kVkOemPeriod},
    {XK_greater, kVkOemPeriod},
    {XK_slash, kVkOem2},
    {XK_question, kVkOem2},
    {XK_grave, kVkOem3},
    {XK_asciitilde, kVkOem3},
    {XK_bracketleft, kVkOem4},
    {XK_braceleft, kVkOem4},
    {XK_backslash, kVkOem5},
    {XK_bar, kVkOem5},
    {XK_bracketright, kVkOem6},
    {XK_braceright, kVkOem6},
    {XK_apostrophe, kVkOem7},
    {XK_quotedbl, kVkOem7},

    // Japanese keyboards.
    {XK_Zenkaku_Hankaku, kVkKanji},
    {XK_Kanji, kVkKanji},
    {XK_Henkan_Mode, kVkConvert},
    {XK_Muhenkan, kVkNonConvert},
    {XK_Hiragana_Katakana, kVkKana},

    {XF86XK_AudioMute, kVkVolumeMute},
    {XF86XK_AudioLowerVolume, kVkVolumeDown},
    {XF86XK_AudioRaiseVolume, kVkVolumeUp},
    {XF86XK_AudioNext, kVkMediaNext},
    {XF86XK_AudioPrev, kVkMediaPrev},
    {XF86XK_AudioStop, kVkMediaStop},
    {XF86XK_AudioPlay, kVkMediaPlay},
};

} // namespace

int ks_VirtualKeyFromKeysym(unsigned long keysym)
{
    // Both cases of a letter give the code of the capital: XK_c is XK_a + 2, so it becomes 'A' +
    // 2, which is 'C', just as XK_C does.
    if (keysym >= XK_a && keysym <= XK_z) {
        return 'A' + static_cast<int>(keysym - XK_a);
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return 'A' + static_cast<int>(keysym - XK_A);
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        return '0' + static_cast<int>(keysym - XK_0);
    }
    // Keypad digits keep codes apart from the main row: XK_KP_5 gives VK_NUMPAD0 + 5, while XK_5
    // gives '5'.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return VK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    }
    // F1 to F24 are contiguous in both code sets.
    if (keysym >= XK_F1 && keysym <= XK_F24) {
        // XK_F5 is four past XK_F1 and so gives VK_F1 + 4, which is VK_F5.
        return VK_F1 + static_cast<int>(keysym - XK_F1);
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.keysym == keysym) {
            return pair.vk;
        }
    }
    return kVkUnknown;
}
