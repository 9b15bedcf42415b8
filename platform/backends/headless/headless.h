// The headless backend: a fake primary screen in memory, virtual time and
// scripted input, for tests and for rendering without a display.
//
// Settings, read from the environment when the backend opens:
//   JITTERSTRIKE_HEADLESS_SCREEN      WxH of the primary screen (1024x768),
//                                     no larger than the largest surface
//                                     (gdi_kMaxSurfaceSide a side and
//                                     gdi_kMaxSurfacePixels in all).
//   JITTERSTRIKE_HEADLESS_MONITORS    the monitors instead of one screen:
//                                     "WxH+X+Y" entries separated by ';',
//                                     the first the primary; positions
//                                     count from the primary's top left.
//   JITTERSTRIKE_HEADLESS_CURSOR      X,Y where the pointer starts (the
//                                     middle of the screen).
//   JITTERSTRIKE_HEADLESS_INPUT       the input script (below).
//   JITTERSTRIKE_HEADLESS_NATIVE      foreign windows, such as a preview
//                                     pane: "ID:WxH+X+Y" entries (the
//                                     position may be left out, ID in
//                                     decimal), separated by ';'.
//   JITTERSTRIKE_HEADLESS_END         virtual milliseconds after which the
//                                     session ends (60000): the backend
//                                     reports CloseAll then, and at once
//                                     when nothing but input could happen
//                                     and the script is used up.
//   JITTERSTRIKE_HEADLESS_CAPTURE     a folder: pictures of the screen go
//                                     there as screen-<ms>.png (the box
//                                     around every monitor; a monitor's
//                                     bare desktop is blue, 0x3A6EA5).
//   JITTERSTRIKE_HEADLESS_CAPTURE_AT  when to take them: a list of virtual
//                                     times in ms separated by ',', or
//                                     "*N" for every N ms.
//   JITTERSTRIKE_HEADLESS_SHARED      a folder where each process lists
//                                     its top-level windows, so FindWindowA
//                                     sees those of other processes.
//
// Virtual time: waiting for a timer moves the clock to it at once, so an
// hour of frames plays in seconds. The script is a list of entries
// separated by ';' or new lines, each "<ms> <action> [arguments]", run in
// order at their virtual times:
//   down KEY, up KEY, press KEY (down and up), repeat KEY (an auto-repeat)
//   move X Y                      the pointer, in screen coordinates
//   bdown B, bup B, click B       B is left, right or middle
//   gone ID, resize ID W H        a foreign window goes away or changes size
//   focuslost                     the keyboard goes elsewhere
//   closeall                      the session ends
//   closehost                     the close button of the newest window
//                                 made by createHostWindow (ids 0x20000,
//                                 0x30000, ...; the screen is 0x10000)
//   monitors LIST                 the monitors change to LIST (entries as
//                                 in JITTERSTRIKE_HEADLESS_MONITORS, here
//                                 separated by ','), told as a display change
//   waitfile PATH                 waits (in real time, 60 s at most) until
//                                 PATH exists, so a test can hold a process
//                                 while it starts another one
// KEY is a letter, a digit, F1 to F12, one of ESCAPE RETURN SPACE TAB BACK
// LEFT UP RIGHT DOWN SHIFT CTRL ALT HOME END INSERT DELETE PRIOR NEXT, or a
// virtual-key code as a number (0x1B or 27).
#pragma once

#include "platform/gdi/gdi_bridge.h"
#include "platform/w32/types.h"

#include <cstdint>
#include <string>
#include <vector>

// For tests in the same process: these take the place of the settings and
// restart virtual time at 0. Windows that exist keep existing.
void headless_Reset();
void headless_SetScreen(int width, int height);
// The monitors, as JITTERSTRIKE_HEADLESS_MONITORS gives them; the change
// is told as a display change. False (nothing changes) for a bad list.
bool headless_SetMonitors(const char* list);
void headless_SetCursor(int x, int y);
// Adds script entries (the syntax above); times count from the reset.
bool headless_AddInput(const char* script);
void headless_AddNative(std::uint32_t id, RECT rect);
void headless_SetEnd(std::uint64_t ms);

std::uint64_t headless_Now();
// Lets virtual time pass, as a sleep would (pictures due on the way are taken).
void headless_Advance(std::uint64_t ms);
bool headless_CursorVisible();
// False makes the pointer unreadable, as when another desktop has the input.
void headless_SetCursorReadable(bool readable);
// A window's own pixels (what the window system has drawn into it).
bool headless_WindowPixels(HWND window, gdi_Pixels* out);
// How many times a window's pixels were presented (straight from a bitmap
// or from its own pixels).
int headless_PresentCount(HWND window);

// Whether compatible bitmaps made for a window's context get memory of the
// backend's, which the window is then presented from (on unless set off).
void headless_SetLending(bool lending);
// Memory lent and not given back; presentations straight from it.
int headless_LentCount();
int headless_LentPresentCount();
// Keeps what the screen would show of each window from now on (off by
// default: it costs a copy of what each presentation puts).
void headless_KeepShown(bool keep);
// What the screen shows of a window, and how many presentations from lent
// memory since headless_KeepShown put only what they said had changed.
bool headless_ShownPixels(HWND window, std::vector<std::uint32_t>* out, int* partial);
// A window nobody can see (covered, display off) is not painted.
void headless_SetSeen(HWND window, bool seen);

struct headless_MessageBox {
    HWND owner;
    std::string text;    // UTF-8
    std::string caption; // UTF-8
};
const std::vector<headless_MessageBox>& headless_MessageBoxes();

// The virtual key a script name stands for, or -1.
int headless_KeyCode(const std::string& name);
