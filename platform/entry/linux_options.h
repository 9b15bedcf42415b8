// The options a Linux desktop passes a screen saver, beside the Windows
// ones: the X screen-saver daemon's (--root with the window in
// XSCREENSAVER_WINDOW), the -window-id of other daemons and settings
// panels, a window of its own for trying it (--window), and the watcher of
// the server's idle timer (--idle). They are picked out of the arguments
// before the Windows command line is made; everything else goes to the
// Windows rules unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lx_Options {
    enum Mode {
        Win32,    // no option of ours decides: the Windows rules get `win32`
        Root,     // --root: into `window`, or the root window when it is 0
        WindowId, // --window-id N: into `window`
        Window,   // --window: into a top-level window of our own
        Idle,     // --idle: start the full saver whenever the session is idle
        Version,  // --version
        Help,     // --help
        Error,    // `error` says what was wrong
    };
    Mode mode = Win32;
    std::uintptr_t window = 0;
    int timeoutSeconds = 0;           // --timeout: 0 keeps the server's own
    std::string display;              // --display: the X display to use
    std::vector<std::string> win32;   // the arguments left for the Windows rules
    std::vector<std::string> ignored; // daemon options accepted and not acted on
    std::string error;
};

// args: the program's arguments after its name. xscreensaverWindow: the
// XSCREENSAVER_WINDOW setting, or null when unset.
lx_Options lx_ParseOptions(const std::vector<std::string>& args, const char* xscreensaverWindow);

// A window id as daemons write them: "0x" and hex digits, or decimal
// digits; nonzero and within 32 bits. The whole text must be the number.
bool lx_ParseWindowId(const std::string& text, std::uintptr_t* out);

// What --help prints, and its first lines, which a usage error prints.
extern const char lx_kUsage[];
extern const char lx_kSynopsis[];
