// The whole program on the headless backend, started as a desktop's screen
// saver programs are: into a window it is given (--window-id, --root with
// or without XSCREENSAVER_WINDOW), into a window of its own (--window),
// with daemon options it does not act on. Judged by the exit code, the
// window system's trace and a picture of the fake screen.
#ifndef _WIN32

#include "tests/robust/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <set>

namespace {

constexpr const char* kPane = "46137351:320x240+100+50"; // 0x2c00007

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The colours in a rectangle of a captured screen, added to colours; false
// when the picture cannot be read.
bool AddColours(const std::string& png, int x0, int y0, int x1, int y1, std::set<unsigned>* colours)
{
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return false;
    for (int y = y0; y < y1 && y < height; ++y) {
        for (int x = x0; x < x1 && x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            colours->insert(static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2]);
        }
    }
    stbi_image_free(pixels);
    return true;
}

// Distinct colours in a rectangle of a captured screen.
int ColoursIn(const std::string& png, int x0, int y0, int x1, int y1)
{
    std::set<unsigned> colours;
    return AddColours(png, x0, y0, x1, y1, &colours) ? static_cast<int>(colours.size()) : -1;
}

TEST(HackProgram, DrawsIntoTheWindowItIsGiven)
{
    const struct {
        const char* line;
        const char* xscreensaverWindow; // null: unset
        const char* created;            // the saver window's parent and size, as traced
        const char* end;                // the script's end of the window
        int x0, y0, x1, y1;             // where the scene shows on the fake screen
    } cases[] = {
        {"--window-id 0x2c00007", nullptr, "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"--window-id 46137351", nullptr, "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"-window-id 0x2C00007", nullptr, "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"-window-id=46137351 --delay 20000", nullptr, "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"--root", "0x2c00007", "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"-root", "46137351", "native=46137351 rect=0,0,320,240", "1000 gone 46137351", 100, 50, 420, 290},
        {"--root", nullptr, "native=65536 rect=0,0,1024,768", "1000 closeall", 0, 0, 1024, 768},
        {"--window", nullptr, "native=131072 rect=0,0,800,600", "1000 closehost", 0, 0, 800, 600},
        {"--window -fps --install", nullptr, "native=131072 rect=0,0,800,600", "1000 closehost", 0, 0, 800, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " XSCREENSAVER_WINDOW=" + (c.xscreensaverWindow ? c.xscreensaverWindow : "(unset)"));
        const std::string shots = robust::ScratchDir() + "/shots-" + std::to_string(&c - cases);
        robust::Settings settings = {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE", shots},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "900"},
                                     // Keys and buttons reach the window and close nothing.
                                     {"JITTERSTRIKE_HEADLESS_INPUT", std::string("200 move 200 150; 300 press ESCAPE; 400 click left; "
                                                                                 "500 click right; 600 press B; ") + c.end}};
        if (c.xscreensaverWindow) settings["XSCREENSAVER_WINDOW"] = c.xscreensaverWindow;
        const robust::Outcome run = robust::Run(Split(c.line), settings);
        SCOPED_TRACE(run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.Has(std::string("class=MERIDOVALE title=kjhkygk style=0x56000000 exstyle=0 parent=0 ") + c.created));
        EXPECT_FALSE(run.Has("messagebox"));
        EXPECT_FALSE(run.Has("cursor -1"));
        EXPECT_GT(run.Count(" tick "), 20);
        // Nothing closes it before the window goes.
        std::string destroy;
        for (const std::string& line : run.trace) {
            if (line.find(" destroy ") != std::string::npos) destroy = line;
        }
        EXPECT_EQ(std::atoll(destroy.c_str()), 1000) << destroy;
        EXPECT_TRUE(run.Has("exit 0"));
        // The scene plays inside the window: more than its background.
        EXPECT_GT(ColoursIn(shots + "/screen-000900.png", c.x0, c.y0, c.x1, c.y1), 2);
    }
}

// A pane that grows: the host-window modes remake the scene at its new
// size, so the part outside the first size plays too (an unpainted part
// stays one colour); the preview of the Windows rules keeps its first size.
// The calendar is fixed: the scene's draws follow it, and under some
// seconds (1798000084) nothing crosses the gained part in these frames.
TEST(HackProgram, TheSceneFollowsAResizedWindowOutsideThePreviewRules)
{
    const struct {
        const char* line;
        bool follows;
    } cases[] = {
        {"--window-id 0x2c00007", true},
        {"--root", true}, // XSCREENSAVER_WINDOW names the pane
        {"/p 46137351", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string shots = robust::ScratchDir() + "/grown-" + std::to_string(&c - cases);
        const robust::Outcome run = robust::Run(Split(c.line), {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                                                {"XSCREENSAVER_WINDOW", "0x2c00007"},
                                                                {"JITTERSTRIKE_HEADLESS_CLOCK", "1798000000"},
                                                                {"JITTERSTRIKE_HEADLESS_CAPTURE", shots},
                                                                {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "*250"},
                                                                {"JITTERSTRIKE_HEADLESS_INPUT", "300 resize 46137351 640 480; 3100 gone 46137351"}});
        SCOPED_TRACE(run.Dump());
        EXPECT_EQ(run.exitCode, 0);
        // The pane covers 100,50 to 420,290 at first and 740,530 after;
        // over seconds of frames the scene's lines cross the part it gained.
        std::set<unsigned> outside;
        for (int at = 500; at <= 3000; at += 250) {
            char name[32];
            std::snprintf(name, sizeof name, "/screen-%06d.png", at);
            EXPECT_TRUE(AddColours(shots + name, 420, 50, 740, 530, &outside)) << name;
            EXPECT_TRUE(AddColours(shots + name, 100, 290, 420, 530, &outside)) << name;
        }
        // Unpainted, it stays the black the window was cleared with.
        EXPECT_EQ(outside != std::set<unsigned>{0u}, c.follows) << outside.size() << " colours";
    }
}

TEST(HackProgram, DaemonOptionsNeverGiveTheSettingsBox)
{
    const struct {
        const char* line;
        bool box;
    } cases[] = {
        {"--delay 5", false}, {"-fps", false}, {"--install", false}, {"-visual default", false},
        {"--mono --sync", false}, {"--no-fps", false}, {"--xyz", false}, {"-xyz 3", false},
        // The Windows rules stay as they are.
        {"", true}, {"/c", true}, {"-c", true}, {"/x", true}, {"-x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const robust::Outcome run = robust::Run(Split(c.line), {{"JITTERSTRIKE_HEADLESS_INPUT", "500 closehost"}});
        SCOPED_TRACE(run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.Has("messagebox"), c.box);
        // Without a window to draw into, a window of its own.
        EXPECT_EQ(run.Has("host window 0x20000 800x600"), !c.box);
    }
}

// A window that is not there ends the run at once (1); a value that is no
// window id is a usage error (2). What they print: exit_codes_test.cpp.
TEST(HackProgram, NoWindowToDrawIntoEndsAtOnce)
{
    const struct {
        const char* line;
        const char* xscreensaverWindow;
        int exitCode;
    } cases[] = {
        {"--window-id 0x2c00008", nullptr, 1}, // no such window
        {"--window-id nope", nullptr, 2},
        {"--window-id", nullptr, 2},
        {"--root", "0x2c00008", 1},
        {"--root", "nope", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        robust::Settings settings = {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane}};
        if (c.xscreensaverWindow) settings["XSCREENSAVER_WINDOW"] = c.xscreensaverWindow;
        const robust::Outcome run = robust::Run(Split(c.line), settings);
        SCOPED_TRACE(run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_FALSE(run.Has(" create "));
        EXPECT_FALSE(run.Has("messagebox"));
    }
}

// The headless backend has no idle notion: a watcher there has nothing to
// watch and says so with 1, rather than waiting for ever.
TEST(HackProgram, IdleWithoutAnIdleSourceEnds)
{
    const robust::Outcome run = robust::Run({"--idle"}, {});
    SCOPED_TRACE(run.Dump());
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.Has(" create "));
}

// One process per monitor: a running one, whose window is a child of a
// window of someone else's, stops neither another such start nor a saver.
TEST(HackProgram, SeveralAtOnce)
{
    const std::string shared = robust::ScratchDir() + "/shared";
    mkdir(shared.c_str(), 0755);
    const std::string release = robust::ScratchDir() + "/release-several";
    const robust::Child first = robust::Spawn({"--window-id", "46137351"},
                                              {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                               {"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                               {"JITTERSTRIKE_HEADLESS_INPUT", "300 waitfile " + release + "; 400 gone 46137351"}});
    ASSERT_GT(first.pid, 0);
    bool running = false;
    for (int i = 0; i < 1000 && !running; ++i) {
        std::ifstream in(first.trace);
        for (std::string line; std::getline(in, line);) running = running || line.find(" tick ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running);
    const struct {
        std::vector<std::string> args;
        const char* end;
    } others[] = {
        {{"--window-id", "0x2c00009"}, "500 gone 46137353"},
        {{"--root"}, "500 closeall"},
        {{"/s"}, "500 press ESCAPE"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.args[0]);
        const robust::Outcome run = robust::Run(other.args, {{"JITTERSTRIKE_HEADLESS_NATIVE", "46137353:200x100+500+400"},
                                                             {"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                                             {"JITTERSTRIKE_HEADLESS_INPUT", other.end}});
        SCOPED_TRACE(run.Dump());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.Has(" create "));
        EXPECT_GT(run.Count(" tick "), 5);
    }
    std::ofstream(release).put('x');
    const robust::Outcome firstRun = robust::Reap(first, 20.0);
    SCOPED_TRACE(firstRun.Dump());
    EXPECT_FALSE(firstRun.hung);
    EXPECT_EQ(firstRun.exitCode, 0);
}

} // namespace

#endif
