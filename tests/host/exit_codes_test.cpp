// What a user sees when the Linux build cannot do what it was asked: the
// exit code and the lines on standard error and output, for the real
// binary. A usage error of our own options ends with 2, what was wrong and
// the usage line; an environment it cannot run in (no display, no such
// window, nothing to watch) with 1 and one line; the Windows arguments keep
// their rules (0).
#ifndef _WIN32

#include "tests/robust/process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace {

constexpr const char* kPane = "46137351:320x240+100+50"; // 0x2c00007

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

int Lines(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// An X display number with no server behind it, and a Wayland socket name
// with no compositor, in a runtime folder of the test's own.
std::string FreeDisplay()
{
    for (int n = 4711;; ++n) {
        struct stat info;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0) return ":" + std::to_string(n);
    }
}

enum Stream { Err, Out };

struct Case {
    const char* name;
    const char* line;
    robust::Settings settings;
    std::vector<std::string> unset; // besides JITTERSTRIKE_BACKEND unless settings give it
    int exitCode;
    Stream stream;        // where the words go
    const char* words;    // in that stream; "" for nothing at all on either
    bool usage;           // the usage line follows
};

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        robust::Launch launch;
        launch.captureOutput = true;
        launch.unset = c.unset;
        robust::Settings settings = c.settings;
        settings.emplace("JITTERSTRIKE_HEADLESS_NATIVE", kPane);
        settings.emplace("JITTERSTRIKE_HEADLESS_INPUT", "300 press ESCAPE; 300 gone 46137351; 300 closehost");
        const robust::Outcome run = robust::Reap(robust::Spawn(Words(c.line), settings, launch));
        SCOPED_TRACE(std::string(c.name) + ": jitterstrike " + c.line + "\nstdout:\n" + run.out + "stderr:\n" + run.err +
                     "trace:\n" + run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const std::string& said = c.stream == Err ? run.err : run.out;
        if (*c.words == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(said.find(c.words), std::string::npos) << "missing: " << c.words;
        }
        EXPECT_EQ(run.err.find("usage: jitterstrike") != std::string::npos, c.usage);
        if (c.exitCode == 1) {
            // One line, and nothing of the program ran.
            EXPECT_EQ(Lines(run.err), 1);
            EXPECT_FALSE(run.Has(" create "));
            EXPECT_FALSE(run.Has("messagebox"));
        }
        if (c.exitCode == 2) {
            EXPECT_EQ(run.err.rfind("jitterstrike: ", 0), 0u);
            EXPECT_TRUE(run.trace.empty()) << "the window system started";
        }
    }
}

TEST(ExitCodes, NoDisplayIsSaidAndEndsWithOne)
{
    const std::string none = FreeDisplay();
    const std::string runtime = robust::ScratchDir();
    const robust::Settings noWayland = {{"XDG_RUNTIME_DIR", runtime}};
    const std::vector<std::string> noDisplays = {"JITTERSTRIKE_BACKEND", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    const std::vector<std::string> noWaylandName = {"JITTERSTRIKE_BACKEND", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    auto with = [](robust::Settings base, const char* name, const std::string& value) {
        base[name] = value;
        return base;
    };
    RunCases({
        {"no display at all", "/s", noWayland, noDisplays, 1, Err, "DISPLAY is not set", false},
        {"the Wayland compositor is named too", "/s", with(noWayland, "WAYLAND_DISPLAY", "jitterstrike-none"),
         {"JITTERSTRIKE_BACKEND", "DISPLAY"}, 1, Err, "wayland: no compositor answers at \"jitterstrike-none\"", false},
        {"--display with nothing there", ("--display " + none + " /s").c_str(), noWayland, noWaylandName, 1, Err,
         ("x11: cannot open display \"" + none + "\"").c_str(), false},
        {"DISPLAY with nothing there", "/s", with(noWayland, "DISPLAY", none), noWaylandName, 1, Err,
         "cannot open display", false},
        {"x11 asked for, nothing there", "/s", with(with(noWayland, "DISPLAY", none), "JITTERSTRIKE_BACKEND", "x11"), {},
         1, Err, "no display to run on: x11:", false},
        {"wayland asked for, nothing there", "/s",
         with(with(noWayland, "WAYLAND_DISPLAY", "jitterstrike-none"), "JITTERSTRIKE_BACKEND", "wayland"), {}, 1, Err,
         "no display to run on: wayland:", false},
        {"wayland asked for, no runtime folder", "/s",
         {{"JITTERSTRIKE_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "jitterstrike-none"}}, {"XDG_RUNTIME_DIR"}, 1, Err,
         "wayland: XDG_RUNTIME_DIR is not set", false},
        {"a backend that does not exist", "/s", {{"JITTERSTRIKE_BACKEND", "bogus"}}, {}, 1, Err,
         "JITTERSTRIKE_BACKEND=bogus names no backend", false},
        {"--window with no display", "--window", noWayland, noDisplays, 1, Err, "no display to run on", false},
        {"the settings box with no display", "/c", noWayland, noDisplays, 1, Err, "no display to run on", false},
        // Asked for, headless runs and is quiet; so are answers that need no display.
        {"headless asked for", "/s", {{"JITTERSTRIKE_BACKEND", "headless"}}, {"DISPLAY"}, 0, Err, "", false},
        {"--version with no display", "--version", noWayland, noDisplays, 0, Out, "jitterstrike ", false},
        {"--help with no display", "--help", noWayland, noDisplays, 0, Out, "usage: jitterstrike", false},
    });
}

TEST(ExitCodes, OurOptionsAndTheWindowsArguments)
{
    RunCases({
        // Usage errors: what was wrong, the usage line, 2.
        {"timeout 0", "--idle --timeout 0", {}, {}, 2, Err, "--timeout: not a number of seconds from 1 to 32767: 0", true},
        {"timeout too long", "--idle --timeout 40000", {}, {}, 2, Err, "32767: 40000", true},
        {"timeout not a number", "--idle --timeout abc", {}, {}, 2, Err, ": abc", true},
        {"timeout without a value", "--idle --timeout", {}, {}, 2, Err, "--timeout needs a value", true},
        {"timeout without --idle", "--timeout 5", {}, {}, 2, Err, "--timeout goes with --idle only", true},
        {"timeout with --window", "--window --timeout 5", {}, {}, 2, Err, "--timeout goes with --idle only", true},
        {"window id not a number", "--window-id nope", {}, {}, 2, Err, "not a window id: nope", true},
        {"window id without a value", "--window-id", {}, {}, 2, Err, "--window-id needs a value", true},
        {"XSCREENSAVER_WINDOW not a number", "--root", {{"XSCREENSAVER_WINDOW", "nope"}}, {}, 2, Err,
         "XSCREENSAVER_WINDOW is not a window id: nope", true},
        {"a daemon option without its value", "--delay", {}, {}, 2, Err, "--delay needs a value", true},
        // Well-formed, but nothing there: one line, 1.
        {"window id naming no window", "--window-id 0x2c00008", {}, {}, 1, Err,
         "--window-id 0x2c00008: no such window", false},
        {"XSCREENSAVER_WINDOW naming no window", "--root", {{"XSCREENSAVER_WINDOW", "0x2c00008"}}, {}, 1, Err,
         "XSCREENSAVER_WINDOW 0x2c00008: no such window", false},
        {"nothing to watch", "--idle", {}, {}, 1, Err, "--idle: nothing to watch", false},
        // What works ends with 0 and says nothing.
        {"window id naming the pane", "--window-id 0x2c00007", {}, {}, 0, Err, "", false},
        {"XSCREENSAVER_WINDOW naming the pane", "--root", {{"XSCREENSAVER_WINDOW", "46137351"}}, {}, 0, Err, "", false},
        {"a window of its own", "--window", {}, {}, 0, Err, "", false},
        // Help: -h as --help, with the game keys.
        {"-h", "-h", {}, {}, 0, Out, "A fires", false},
        {"--help", "--help", {}, {}, 0, Out, "the arrow keys steer the craft", false},
        {"-help", "-help", {}, {}, 0, Out, "usage: jitterstrike", false},
        // The Windows arguments keep their rules: 0, whatever they are.
        {"/p with a stale id", "/p 999", {}, {}, 0, Err, "", false},
        {"/p with no number", "/p", {}, {}, 0, Err, "", false},
        {"an unknown switch", "/x", {}, {}, 0, Err, "", false},
        {"an unknown dash switch", "-x", {}, {}, 0, Err, "", false},
        {"the saver", "/s", {}, {}, 0, Err, "", false},
        {"the password change", "/a", {}, {}, 0, Err, "", false},
    });
}

} // namespace

#endif
