// The one place where key symbols become Win32 virtual-key codes. X11 and
// xkbcommon share the symbols, so every backend with a keymap uses this.
#pragma once

// Left and right Shift, Ctrl and Alt give VK_SHIFT, VK_CONTROL and VK_MENU.
// A symbol with no Win32 counterpart gives 0xFF, the code Windows reports
// for keys it cannot name: it is still a key, so it still closes the saver.
int ks_VirtualKeyFromKeysym(unsigned long keysym);
