// What our window system tells the rest of the platform layer and the tests
// (never the system's code, which sees only Win32).
//
// Settings, read from the environment when the window system starts:
//   JITTERSTRIKE_BACKEND  "headless", "x11" or "wayland"; without it wayland
//                         when WAYLAND_DISPLAY names a compositor that
//                         answers, then x11 when a display answers. When
//                         none can start the process says why and ends
//                         with 1; headless runs only when named.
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

// SIGTERM, SIGINT and SIGHUP close every window, as when the session ends,
// once the process entry has asked for it. The handler only notes the
// request; the message loop acts on it before it waits again. The read end
// of a pipe that gets a byte at each signal lets a backend's wait wake.
void ws_WatchStopSignals();
bool ws_StopPending();
int ws_StopFd();

// A saver that the idle watcher started finds in this variable the
// descriptor on which it shows that it is alive: its message loop writes a
// byte there now and then, and a saver that stops doing so while the user
// is active is taken for hung. Called at each look for messages.
inline constexpr const char ws_kAliveVariable[] = "JITTERSTRIKE_ALIVE_FD";
void ws_NoteAlive();

// Tests only: asked before each allocation of the window system (window
// records, posted messages, new timers, the contexts GetDC and BeginPaint
// hand out); false makes that one fail, and the call fails as Windows does
// for want of memory. Null: every allocation is tried.
using ws_AllocationHook = bool (*)();
void ws_SetAllocationHook(ws_AllocationHook hook);

// JITTERSTRIKE_FRAME_TIMES: a file that gets the real monotonic time in
// microseconds of every timer tick as it is taken from the queue, one a
// line, for measuring frame intervals on a display.
void ws_NoteFrameTick();

// One line to the trace, when one is asked for.
void ws_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
