// What our window system tells the rest of the platform layer and the tests
// (never the system's code, which sees only Win32).
//
// Settings, read from the environment when the window system starts:
//   JITTERSTRIKE_BACKEND  "headless" or "x11"; without it x11 when it was
//                         built in and a display answers, else headless.
//   JITTERSTRIKE_TRACE    a file that gets one line per window-system event
//                         (windows made, shown and destroyed, timers, the
//                         cursor count, the screen-saver flag, message boxes,
//                         input as it is retrieved), each stamped with the
//                         backend's clock in milliseconds.
#pragma once

#include "backend.h"

// The backend in use; chosen and opened on first use.
const ws_Backend* ws_CurrentBackend();

// Windows alive now (created and not yet destroyed).
int ws_LiveWindowCount();
// ShowCursor's display count; the pointer is hidden while it is below 0.
int ws_CursorDisplayCount();
// The screen-saver-running flag SPI_SETSCREENSAVERRUNNING last set, and how
// many times SystemParametersInfoA was called at all.
bool ws_ScreenSaverRunning();
int ws_SystemParametersCalls();

// One line to the trace, when one is asked for.
void ws_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
