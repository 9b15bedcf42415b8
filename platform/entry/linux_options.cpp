// The Linux desktop's options (see linux_options.h). Daemons spell them
// with one dash or two; the Windows switches are two characters ("/s",
// "-p", ...) compared by their first two only, so a one-dash word is ours
// only when it names one of our options or cannot be a Windows switch.
#include "platform/entry/linux_options.h"

#include <cctype>
#include <cstring>

// Sorts a command line into the desktop's own options, words left for the Windows rules and words
// merely recorded as ignored, then settles on one mode. lx_ParseOptions walks the arguments once:
// Find looks up each dashed word in kKnown, and the entry's Effect picks what is recorded, while
// MayBeWindowsSwitch decides about one-dash words the table lacks. Window ids and timeouts are
// checked as they are met, and a bad one ends the parse with mode Error and a message. Checks that
// depend on the whole line, such as --timeout without --idle, wait until the loop is over.
const char lx_kSynopsis[] =
    "usage: jitterstrike [/s | /p N | /c | /a [N]]\n"
    "       jitterstrike --root | --window-id N | --window\n"
    "       jitterstrike --idle [--timeout SECONDS]\n";

// The first three lines repeat lx_kSynopsis word for word, so a change to one belongs in both.
const char lx_kUsage[] =
    "usage: jitterstrike [/s | /p N | /c | /a [N]]\n"
    "       jitterstrike --root | --window-id N | --window\n"
    "       jitterstrike --idle [--timeout SECONDS]\n"
    "\n"
    "  /s                 the saver on the whole screen (any key but the game keys,\n"
    "                     or a left or right click, ends it)\n"
    "  /p N               the preview inside window N\n"
    "  /c                 the settings box (also for an empty or unknown line)\n"
    "  /a [N]             the password change\n"
    "  --root             the scene inside $XSCREENSAVER_WINDOW, or on the root\n"
    "                     window when it is unset (for the X screen-saver daemon)\n"
    "  --window-id N      the scene inside window N (hex 0x... or decimal)\n"
    "  --window           the scene in an 800x600 window of its own\n"
    "  --idle             start the saver (/s) whenever the session is idle (the\n"
    "                     X server's timer, xset s; the compositor; or GNOME's\n"
    "                     idle monitor), unless a player inhibits; stays until\n"
    "                     SIGTERM\n"
    "  --timeout SECONDS  with --idle: the idle time, instead of the server's\n"
    "  --display NAME     the X display to use\n"
    "  --version, --help, -h\n"
    "Options may have one dash or two. Other daemon options (--delay N, --fps,\n"
    "--install, --visual V, --mono, --sync, --no-...) are accepted and ignored.\n"
    "\n"
    "Keys in the saver (/s): the arrow keys steer the craft, Shift slows it,\n"
    "Ctrl speeds it up, A fires; any other key, or a left or right click, ends it.\n"
    "Exit codes: 0 when it ran, 1 when it cannot run here (no display, no such\n"
    "window, nothing to watch), 2 for a wrong use of these options.\n";

namespace {

// What a known option does to the result. Ignore still matters: it marks the line as ours and lets
// the option's value be consumed with it.
enum class Effect { Root, WindowId, Window, Idle, Timeout, Version, Help, Display, Ignore };

struct Known {
    const char* name;
    Effect effect;
    // If true, the next argument is consumed unless the value came after an equals sign. A wrong
    // flag here would leave the value to be read as a word of its own.
    bool takesValue;
};

// The usual options of the X screen-saver daemon's programs, and ours.
const Known kKnown[] = {
    {"root", Effect::Root, false},
    {"window-id", Effect::WindowId, true},
    {"window", Effect::Window, false},
    {"idle", Effect::Idle, false},
    {"timeout", Effect::Timeout, true},
    {"version", Effect::Version, false},
    {"help", Effect::Help, false},
    // The first thing a Linux user types; "/h" and "-hx" stay the Windows rules'.
    {"h", Effect::Help, false},
    {"display", Effect::Display, true},
    {"delay", Effect::Ignore, true},
    {"visual", Effect::Ignore, true},
    {"geometry", Effect::Ignore, true},
    {"bg", Effect::Ignore, true},
    {"background", Effect::Ignore, true},
    {"fg", Effect::Ignore, true},
    {"foreground", Effect::Ignore, true},
    {"count", Effect::Ignore, true},
    {"cycles", Effect::Ignore, true},
    {"size", Effect::Ignore, true},
    {"ncolors", Effect::Ignore, true},
    {"speed", Effect::Ignore, true},
    {"duration", Effect::Ignore, true},
    {"fps", Effect::Ignore, false},
    {"install", Effect::Ignore, false},
    {"noinstall", Effect::Ignore, false},
    {"mono", Effect::Ignore, false},
    {"sync", Effect::Ignore, false},
    {"pair", Effect::Ignore, false},
    {"shm", Effect::Ignore, false},
    {"dbuf", Effect::Ignore, false},
    {"db", Effect::Ignore, false},
    {"verbose", Effect::Ignore, false},
};

// Exact, case-sensitive match on the name without dashes or "=value"; null when the table lacks
// it. The pointer is into the static table, so it stays valid.
const Known* Find(const std::string& name)
{
    for (const Known& known : kKnown) {
        if (name == known.name) {
            return &known;
        }
    }
    return nullptr;
}

// A one-dash word that the Windows rules would read as a switch of their
// own: its first letter is one of theirs (s, p, c, a), or it is no word.
bool MayBeWindowsSwitch(const std::string& name)
{
    // Single letters such as "-s" end here. The cast matters because isalpha is undefined for
    // negative char values, which bytes outside ASCII can be.
    if (name.size() < 2 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return true;
    }
    // Punctuation other than a dash also leaves the word to the Windows rules: "-n:42" is theirs,
    // "-no-fade" is not.
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
            return true;
        }
    }
    // The first letter alone decides, so an unlisted "-spin" counts as a Windows switch while
    // "-nice" becomes an ignored daemon option. Listed words such as "-speed" never get this far,
    // as Find runs first.
    return std::strchr("spcaSPCA", name[0]) != nullptr;
}

// Accepts plain digits only, without sign or spaces, and leaves *out untouched on failure.
bool ParseSeconds(const std::string& text, int* out)
{
    // Five digits hold the largest accepted value and keep the sum below at 99999 or less, so the
    // int cannot overflow. Leading zeros count: "00060" is 60, "000060" is refused.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // The X protocol carries the timeout as a 16-bit signed count.
    if (value < 1 || value > 32767) {
        return false;
    }
    *out = value;
    return true;
}

} // namespace

// Reads a decimal or 0x-prefixed id that is nonzero and fits 32 bits; "0x1a" gives 1 * 16 + 10 =
// 26. On failure *out keeps its old value.
bool lx_ParseWindowId(const std::string& text, std::uintptr_t* out)
{
    std::size_t start = 0;
    int base = 10;
    // A bare "0x" is too short for the prefix, stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    if (start >= text.size()) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit = -1;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = std::tolower(c) - 'a' + 10;
        }
        if (digit < 0) {
            return false;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value is at most 32 bits wide before the next
        // multiplication and the 64-bit arithmetic cannot wrap, however long the text.
        if (value > 0xFFFFFFFFu) {
            return false;
        }
    }
    // Zero is None in X, never a real window.
    if (value == 0) {
        return false;
    }
    *out = static_cast<std::uintptr_t>(value);
    return true;
}

// Of --root, --window-id, --window and --idle, the last one given wins. The mode is held in
// hackMode until the checks after the loop have passed.
lx_Options lx_ParseOptions(const std::vector<std::string>& args, const char* xscreensaverWindow)
{
    lx_Options options;
    bool ours = false;
    bool version = false;
    bool help = false;
    std::string timeoutOption;
    lx_Options::Mode hackMode = lx_Options::Win32;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Plain words and slash switches keep their order here, so "/p 42" reaches the Windows
        // rules as two words.
        if (arg.size() < 2 || arg[0] != '-') {
            options.win32.push_back(arg);
            continue;
        }
        const bool twoDashes = arg[1] == '-';
        std::string name = arg.substr(twoDashes ? 2 : 1);
        std::string value;
        bool inlineValue = false;
        const std::size_t equals = name.find('=');
        // Cut before the lookup, so "--timeout=60" is found as "timeout". A value given to an
        // option that takes none, as in "--fps=1", has no effect.
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        const Known* known = Find(name);
        if (known == nullptr) {
            // Tested before ours is set, so a line of Windows switches alone stays in Win32 mode.
            // The whole argument is passed on, dashes and any "=value" included.
            if (!twoDashes && MayBeWindowsSwitch(name)) {
                options.win32.push_back(arg);
                continue;
            }
            // Any other daemon option: accepted and ignored, with the plain
            // word after it as its value, so no part of it reaches the
            // Windows rules (where it would ask for the settings box).
            ours = true;
            options.ignored.push_back(arg);
            if (!inlineValue && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' &&
                args[i + 1][0] != '/') {
                options.ignored.push_back(args[++i]);
            }
            continue;
        }
        ours = true;
        // Unlike the guess for unknown options, this takes the next word even if it begins with a
        // dash, so "-geometry -5+5" keeps its value.
        if (known->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                options.mode = lx_Options::Error;
                options.error = arg + " needs a value";
                return options;
            }
            value = args[++i];
        }
        switch (known->effect) {
        case Effect::Root:
            hackMode = lx_Options::Root;
            break;
        case Effect::WindowId:
            if (!lx_ParseWindowId(value, &options.window)) {
                options.mode = lx_Options::Error;
                options.error = arg + ": not a window id: " + value;
                return options;
            }
            hackMode = lx_Options::WindowId;
            break;
        case Effect::Window:
            hackMode = lx_Options::Window;
            break;
        case Effect::Idle:
            hackMode = lx_Options::Idle;
            break;
        case Effect::Timeout:
            if (!ParseSeconds(value, &options.timeoutSeconds)) {
                options.mode = lx_Options::Error;
                options.error = arg + ": not a number of seconds from 1 to 32767: " + value;
                return options;
            }
            timeoutOption = arg;
            break;
        case Effect::Version:
            version = true;
            break;
        case Effect::Help:
            help = true;
            break;
        case Effect::Display:
            options.display = value;
            break;
        case Effect::Ignore:
            options.ignored.push_back(arg);
            if (known->takesValue && !inlineValue) {
                options.ignored.push_back(value);
            }
            break;
        }
    }
    // Version wins over help, and both win over any mode and skip the checks below. A bad value
    // anywhere on the line has already returned Error from the loop.
    if (version || help) {
        options.mode = version ? lx_Options::Version : lx_Options::Help;
        return options;
    }
    if (!timeoutOption.empty() && hackMode != lx_Options::Idle) {
        options.mode = lx_Options::Error;
        options.error = timeoutOption + " goes with --idle only";
        return options;
    }
    if (hackMode == lx_Options::Root) {
        // Drops an id left by an earlier --window-id. With the variable unset or empty, 0 stays
        // and stands for the root window.
        options.window = 0;
        if (xscreensaverWindow != nullptr && *xscreensaverWindow != '\0' &&
            !lx_ParseWindowId(xscreensaverWindow, &options.window)) {
            options.mode = lx_Options::Error;
            options.error = std::string("XSCREENSAVER_WINDOW is not a window id: ") + xscreensaverWindow;
            return options;
        }
    }
    // "--fps" alone becomes Window, while "--fps /s" keeps Win32 because a word is left for those
    // rules. An empty command line also stays Win32, as ours is false.
    if (hackMode == lx_Options::Win32 && ours && options.win32.empty()) {
        // A daemon's program started with options but no window draws in a
        // window of its own.
        hackMode = lx_Options::Window;
    }
    options.mode = hackMode;
    // Clears an id that a later option overrode, as in "--window-id 5 --window".
    if (hackMode != lx_Options::WindowId && hackMode != lx_Options::Root) {
        options.window = 0;
    }
    return options;
}
