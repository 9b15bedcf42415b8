// The Linux desktop's options, picked out before the Windows rules see the
// rest: which mode each line gives and what reaches the Windows rules.
#ifndef _WIN32

#include "platform/entry/linux_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Splits on whitespace the way `operator>>` reads words: runs of blanks collapse, and an empty
// line gives an empty list. No row can therefore hold an empty argument or one with a space
// inside, and `"--window-id= "` reaches the parser as the single word `--window-id=`.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The way back from `Words`, so that a list can be compared with a plain string in a table. A
// separator goes in only once there is text before it, and an empty list gives "".
std::string Joined(const std::vector<std::string>& words)
{
    std::string all;
    for (const std::string& word : words) all += (all.empty() ? "" : " ") + word;
    return all;
}

// The environment's window is handed to the parser as an argument, so no row changes the process's
// own environment or depends on the row before it.
TEST(LinuxOptions, ModesAndWhatTheWindowsRulesGet)
{
    // Rows are chosen where neighbouring rules meet. In `/p 99 --delay 5` the 5 leaves together
    // with `--delay`, so just `/p 99` remains; in `--xyz /s` the switch is not swallowed as a
    // value of the unknown option, while the 12 in `--xyz 12 --root` is. `-scr` passes through but
    // `-sync` does not, so a first letter s does not decide. With 0x9 in the environment,
    // `--window-id 5 --root` gives window 9 and the reverse order gives 5: mode and window change
    // together.
    const struct {
        const char* line;
        const char* xscreensaverWindow; // null: unset
        lx_Options::Mode mode;
        std::uintptr_t window;
        const char* win32;
    } cases[] = {
        // The Windows switches go through untouched, also with our options beside them.
        {"", nullptr, lx_Options::Win32, 0, ""},
        {"/c", nullptr, lx_Options::Win32, 0, "/c"},
        {"-c", nullptr, lx_Options::Win32, 0, "-c"},
        {"/s", nullptr, lx_Options::Win32, 0, "/s"},
        {"-S", nullptr, lx_Options::Win32, 0, "-S"},
        {"-scr", nullptr, lx_Options::Win32, 0, "-scr"},
        {"/p 1234", nullptr, lx_Options::Win32, 0, "/p 1234"},
        {"-p:1234", nullptr, lx_Options::Win32, 0, "-p:1234"},
        {"-p1234", nullptr, lx_Options::Win32, 0, "-p1234"},
        {"/a 5678", nullptr, lx_Options::Win32, 0, "/a 5678"},
        {"/x", nullptr, lx_Options::Win32, 0, "/x"},
        {"-x", nullptr, lx_Options::Win32, 0, "-x"},
        {"-123", nullptr, lx_Options::Win32, 0, "-123"},
        {"hello", nullptr, lx_Options::Win32, 0, "hello"},
        {"-fps /s", nullptr, lx_Options::Win32, 0, "/s"},
        {"/p 99 --delay 5", nullptr, lx_Options::Win32, 0, "/p 99"},
        // The daemon's root: its window in the environment, hex or decimal, or the root.
        {"--root", "0x400008", lx_Options::Root, 0x400008, ""},
        {"-root", "4194312", lx_Options::Root, 4194312, ""},
        {"--root", nullptr, lx_Options::Root, 0, ""},
        {"--root", "", lx_Options::Root, 0, ""},
        {"-root -delay 20000 -fps", "0x1A", lx_Options::Root, 0x1A, ""},
        // A window named on the line, one dash or two, hex or decimal, or with =.
        {"--window-id 0x2c00007", nullptr, lx_Options::WindowId, 0x2c00007, ""},
        {"-window-id 46137351", "0x1", lx_Options::WindowId, 46137351, ""},
        {"--window-id=0X10", nullptr, lx_Options::WindowId, 16, ""},
        {"-window-id=77", nullptr, lx_Options::WindowId, 77, ""},
        // The last mode named decides.
        {"--root --window-id 5", "0x9", lx_Options::WindowId, 5, ""},
        {"--window-id 5 --root", "0x9", lx_Options::Root, 9, ""},
        // A window of its own.
        {"--window", "0x9", lx_Options::Window, 0, ""},
        {"-window --mono", nullptr, lx_Options::Window, 0, ""},
        // Daemon options without a window: a window of its own, never the box.
        {"--delay 5", nullptr, lx_Options::Window, 0, ""},
        {"-fps", nullptr, lx_Options::Window, 0, ""},
        {"--install -visual default --sync --no-fps", nullptr, lx_Options::Window, 0, ""},
        {"-sync", nullptr, lx_Options::Window, 0, ""},
        {"-count 7 -cycles 3 -size 9 -speed 2", nullptr, lx_Options::Window, 0, ""},
        {"--xyz", nullptr, lx_Options::Window, 0, ""},
        {"--xyz 12 --root", "33", lx_Options::Root, 33, ""},
        {"-xyz 12", nullptr, lx_Options::Window, 0, ""},
        {"-no-shm", nullptr, lx_Options::Window, 0, ""},
        {"--", nullptr, lx_Options::Window, 0, ""},
        {"--xyz /s", nullptr, lx_Options::Win32, 0, "/s"},
        // The idle watcher.
        {"--idle", nullptr, lx_Options::Idle, 0, ""},
        {"-idle -timeout 300", nullptr, lx_Options::Idle, 0, ""},
        // Asked what it is.
        {"--version", nullptr, lx_Options::Version, 0, ""},
        {"--root --help", nullptr, lx_Options::Help, 0, ""},
        {"-version", nullptr, lx_Options::Version, 0, ""},
        // -h is the help on Linux; other words after one dash stay the Windows rules'.
        {"-h", nullptr, lx_Options::Help, 0, ""},
        {"--h", nullptr, lx_Options::Help, 0, ""},
        {"/h", nullptr, lx_Options::Win32, 0, "/h"},
        {"-H", nullptr, lx_Options::Win32, 0, "-H"},
    };
    for (const auto& c : cases) {
        // The null is replaced by a word because appending a null `char` pointer to a
        // `std::string` is undefined.
        SCOPED_TRACE(std::string("line \"") + c.line + "\" XSCREENSAVER_WINDOW=" +
                     (c.xscreensaverWindow ? c.xscreensaverWindow : "(unset)"));
        const lx_Options options = lx_ParseOptions(Words(c.line), c.xscreensaverWindow);
        // The parser's own message is printed on a mismatch, which tells a refused line from one
        // given the wrong mode.
        EXPECT_EQ(options.mode, c.mode) << options.error;
        EXPECT_EQ(options.window, c.window);
        EXPECT_EQ(Joined(options.win32), c.win32);
    }
}

TEST(LinuxOptions, ValuesThatAreTaken)
{
    lx_Options idle = lx_ParseOptions(Words("--idle --timeout 300"), nullptr);
    EXPECT_EQ(idle.timeoutSeconds, 300);
    // With no `--timeout` the field is 0. That cannot be mistaken for a given time, since
    // `--timeout 0` is an error.
    EXPECT_EQ(lx_ParseOptions(Words("--idle"), nullptr).timeoutSeconds, 0);
    // The time may come before `--idle`, so whether it is allowed can be settled only once the
    // whole line has been read.
    EXPECT_EQ(lx_ParseOptions(Words("--timeout=45 --idle"), nullptr).timeoutSeconds, 45);
    EXPECT_EQ(lx_ParseOptions(Words("--window --display :7"), nullptr).display, ":7");
    const lx_Options ignored = lx_ParseOptions(Words("--root --delay 5 -fps --xyz 3 -visual default"), "0x5");
    // Ignored words keep their order and their values, the 3 after the unknown `--xyz` included;
    // `--root` was acted on and is not among them.
    EXPECT_EQ(Joined(ignored.ignored), "--delay 5 -fps --xyz 3 -visual default");
}

TEST(LinuxOptions, MistakesAreErrorsNotModes)
{
    // Several values sit just past a limit: 0x100000000 needs a 33rd bit, and 32768 is one above
    // the largest signed 16-bit number. A bare `--delay` fails for want of its value, though an
    // unknown option may stand alone. The environment is held to the same syntax as the line when
    // `--root` reads it, except that an empty one counts as unset.
    const struct {
        const char* line;
        const char* xscreensaverWindow;
    } cases[] = {
        {"--window-id", nullptr},
        {"--window-id 0", nullptr},
        {"--window-id 0x", nullptr},
        {"--window-id 12ab", nullptr},
        {"--window-id 0x100000000", nullptr},
        {"--window-id -5", nullptr},
        {"--window-id= ", nullptr},
        {"--root", "window"},
        {"--root", "0x"},
        {"--idle --timeout", nullptr},
        {"--idle --timeout 0", nullptr},
        {"--idle --timeout 32768", nullptr},
        {"--idle --timeout 5s", nullptr},
        {"--delay", nullptr},
        // The idle time means something to the watcher only.
        {"--timeout 5", nullptr},
        {"--window --timeout 5", nullptr},
        {"--root --timeout=5", "0x9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const lx_Options options = lx_ParseOptions(Words(c.line), c.xscreensaverWindow);
        EXPECT_EQ(options.mode, lx_Options::Error);
        // The mode alone is not enough: each refusal has to carry a text as well.
        EXPECT_FALSE(options.error.empty());
    }
}

TEST(LinuxOptions, WindowIds)
{
    // The whole text must be a number from 1 to 0xFFFFFFFF, with no sign or blank around it. A
    // leading zero does not mean octal: "010" is 10, not 8. The twenty nines exceed even 64 bits,
    // so a parser that let its sum wrap round could be caught here.
    const struct {
        const char* text;
        bool ok;
        std::uintptr_t value;
    } cases[] = {
        {"0x400008", true, 0x400008}, {"0XFFFFFFFF", true, 0xFFFFFFFFu}, {"4194312", true, 4194312},
        {"4294967295", true, 0xFFFFFFFFu}, {"4294967296", false, 0}, {"010", true, 10},
        {"0", false, 0}, {"0x0", false, 0}, {"", false, 0}, {"0x", false, 0}, {" 12", false, 0},
        {"12 ", false, 0}, {"+12", false, 0}, {"0x1g", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 0 for each row; as no accepted id is 0, a success that stored nothing would
        // fail the comparison below.
        std::uintptr_t value = 0;
        EXPECT_EQ(lx_ParseWindowId(c.text, &value), c.ok);
        // For refused text only the result is checked; what is left in `value` is not part of the
        // contract tested here.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

} // namespace

#endif
