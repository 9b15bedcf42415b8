// What the operating system's saver machinery hands the program: the
// command line, the show command and the platform.
#pragma once

#include "platform/win32.h"
#include "scene/state.h"

// The command-line tail: the process command line without the blanks and
// tabs in front, the program's name (in double quotes up to the closing
// quote or a tab, else up to the first blank or tab) and the blanks and
// tabs behind it. Points into line.
LPSTR CommandLineTail(LPSTR line);

// The show command of the process start-up information when it carries
// one, else SW_SHOWDEFAULT.
int StartupShowCommand();

// The window handle written after a switch: a signed decimal read from
// index 3 of the tail (index 2 is passed over unread), after white space,
// with an optional sign; no digits give 0, and a tail that ends before
// index 3 gives 0. The value wraps modulo 2^32 and is sign-extended, as
// Windows widens a 32-bit handle.
HWND ReadHostWindow(LPCSTR tail);

// The run mode the tail selects; hostWindow is always set (null unless
// the mode takes a window).
RunMode ParseCommandLine(HWND* hostWindow, LPCSTR tail);

// 2 on the NT family, 1 on the Windows 95 family.
int DetectPlatform();
