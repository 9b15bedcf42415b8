// The headless backend: a fake screen in memory, virtual time and scripted
// input (its settings and script language in headless.h). Its entry points,
// by concern, are in the other files of this folder.
#include "platform/backends/headless/internal.h"

const ws_Backend ws_headlessBackend = {
    "headless",
    HeadlessOpen,
    HeadlessClose,
    HeadlessScreenSize,
    HeadlessCreateWindow,
    HeadlessDestroyWindow,
    HeadlessShowWindow,
    HeadlessResizeWindow,
    HeadlessWindowPixels,
    HeadlessPresent,
    HeadlessNativeWindowRect,
    HeadlessNow,
    HeadlessWaitEvent,
    HeadlessSetCursorVisible,
    HeadlessGetCursorPos,
    HeadlessSetCursorPos,
    HeadlessMessageBox,
    HeadlessFindForeignTopLevel,
    HeadlessWindowClass,
    HeadlessMonitors,
    HeadlessCreateHostWindow,
    HeadlessRootWindow,
    nullptr, // windowNoActivate: the window system keeps the keyboard; there is nothing to grab here
    HeadlessLendPixels,
    HeadlessGiveBackPixels,
    HeadlessAwaitPixels,
    HeadlessPresentPixels,
    HeadlessExchangePixels,
    nullptr, // convertsPixels: its memory is shown as it is
    HeadlessWindowSeen,
};
