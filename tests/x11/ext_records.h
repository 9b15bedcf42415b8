// Where a connection keeps its record of an extension among the records
// Xlib holds for it; apart from the tests' other files because Xlib's
// internal header clashes with our Win32 types.
#pragma once

#ifdef JS_HAVE_X11

#include <X11/Xlib.h>

struct ExtensionRecords {
    int render = -1; // Render's record, counted newest first; -1 when missing
    int xft = -1;    // the newest record that has no opcode but a close hook
};

ExtensionRecords RecordsOf(Display* display);

#endif
