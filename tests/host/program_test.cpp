// The whole program on the headless backend: the real jitterstrike binary,
// started with a tail and an input script, judged by its exit code and the
// window system's trace.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the real program as a child process with a command tail and JITTERSTRIKE_ settings in its
// environment, then judges it by exit code and trace file. RunProgram does this in one step; tests
// with two processes at once call Start and Finish apart and hold the first process with a
// waitfile step until they create that file. Result keeps the trace lines in order, each opening
// with its virtual time, and the tests search them by substring. Times in the input scripts are
// virtual too, which is why a close can be checked to the exact millisecond.
extern char** environ;

namespace {

std::string Binary()
{
    return SaverProgram();
}

std::string TempDir()
{
    return SessionFolder("host-");
}

using Settings = std::map<std::string, std::string>;

// A pid of -1 means that nothing was started, and Finish then skips the wait.
struct Process {
    pid_t pid = -1;
    std::string tracePath;
};

// Returns as soon as the child is started. Each Process has to be passed to Finish once, or its
// exit is never collected. The settings are taken by value because defaults are added to them
// here.
Process Start(const std::string& tail, Settings settings)
{
    // A trace path of its own for each start keeps two processes that run at once from writing to
    // the same file.
    static int counter = 0;
    Process process;
    process.tracePath = TempDir() + "/trace-" + std::to_string(++counter);
    // A trace left at this path would otherwise be read as this run's, should the child never
    // write one.
    std::remove(process.tracePath.c_str());
    settings["JITTERSTRIKE_BACKEND"] = "headless";
    settings["JITTERSTRIKE_TRACE"] = process.tracePath;
    // Ends a run whose script fails to close it. A test that sets its own limit keeps it.
    if (settings.find("JITTERSTRIKE_HEADLESS_END") == settings.end()) {
        settings["JITTERSTRIKE_HEADLESS_END"] = "20000";
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Inherited JITTERSTRIKE_ variables are dropped, 13 being the length of that prefix. The
        // developer's own settings cannot change a run, and no name appears twice once the test's
        // are added.
        if (std::strncmp(*entry, "JITTERSTRIKE_", 13) != 0) {
            env.push_back(*entry);
        }
    }
    for (const auto& [name, value] : settings) {
        env.push_back(name + "=" + value);
    }
    const std::string binary = Binary();
    std::vector<std::string> args = {binary};
    // An empty tail means no argument at all, not an empty one. Any other tail goes in as a single
    // argument, so "/p 1234" keeps its space.
    if (!tail.empty()) {
        args.push_back(tail);
    }
    // These hold pointers into args and env, so they are filled only once both are complete.
    // Adding to either vector afterwards could move the strings and leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    // posix_spawn finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // A failure comes back as a nonzero return value, and the pid is then put back to -1.
    if (posix_spawn(&process.pid, binary.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        process.pid = -1;
    }
    return process;
}

struct Result {
    // Stays -1 when the program could not be started or was ended by a signal, so a check for 0
    // fails in both cases.
    int exitCode = -1;
    std::vector<std::string> trace;

    // A plain substring match, so the spaces in a pattern such as " create " matter: they keep it
    // from matching inside a longer word.
    bool Has(const std::string& what) const { return Count(what) > 0; }
    int Count(const std::string& what) const
    {
        int n = 0;
        // Adds one for each line that matches, however often the text occurs in that line.
        for (const std::string& line : trace) n += line.find(what) != std::string::npos;
        return n;
    }
    std::string First(const std::string& what) const
    {
        for (const std::string& line : trace) {
            if (line.find(what) != std::string::npos) return line;
        }
        return "";
    }
    // The virtual time of the first line that holds `what`, or -1.
    long long TimeOf(const std::string& what) const
    {
        const std::string line = First(what);
        // atoll reads the leading digits and stops at the space, so "300 cursor 0" gives 300.
        return line.empty() ? -1 : std::atoll(line.c_str());
    }
    // The index of the first line that holds `what`, or -1.
    long long IndexOf(const std::string& what) const
    {
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].find(what) != std::string::npos) return static_cast<long long>(i);
        }
        // -1 sorts before every real index, which matters when two results are compared for their
        // order.
        return -1;
    }
    std::string Dump() const
    {
        std::string all;
        // Stops after 60 lines, so a long run does not flood the failure message.
        for (std::size_t i = 0; i < trace.size() && i < 60; ++i) all += trace[i] + "\n";
        return all;
    }
};

Result Finish(const Process& process)
{
    Result result;
    int status = 0;
    // The pid is tested first because waitpid with -1 would wait for any child, perhaps one that
    // another Process stands for. An exit code is taken only from a normal exit.
    if (process.pid > 0 && waitpid(process.pid, &status, 0) == process.pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    // Read after the wait, when the child can add nothing more to its trace.
    std::ifstream in(process.tracePath);
    for (std::string line; std::getline(in, line);) {
        result.trace.push_back(line);
    }
    return result;
}

Result RunProgram(const std::string& tail, const Settings& settings = {})
{
    return Finish(Start(tail, settings));
}

// Two host windows, each given as number, size and an optional position. The second exists because
// "/p1234" is read as 234, and that has to name a real window too.
const char kPane[] = "1234:200x150+40+30;234:64x48";

TEST(Program, TheTailSelectsTheModeAndTheHostWindow)
{
    const struct {
        const char* tail;
        const char* mode; // configure, saver, preview, password
        const char* native;
    } cases[] = {
        {"", "configure", ""}, {"/c", "configure", ""}, {"-c", "configure", ""},
        {"/c:1234", "configure", ""}, {"/x", "configure", ""},
        {"/S", "saver", ""}, {"-s", "saver", ""}, {"/scr", "saver", ""},
        {"/p 1234", "preview", "1234"}, {"/p:1234", "preview", "1234"}, {"/p1234", "preview", "234"},
        {"/a 0", "password", ""}, {"/a x", "password", ""}, {"/a ", "password", ""}, {"/a 5678", "password", ""},
    };
    for (const auto& c : cases) {
        const std::string mode = c.mode;
        Settings settings = {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane}};
        // A preview ignores keys, so its script ends it by taking away its host window; the other
        // modes get Escape.
        settings["JITTERSTRIKE_HEADLESS_INPUT"] = mode == "preview" ? "500 gone " + std::string(c.native) : "500 press ESCAPE";
        const Result result = RunProgram(c.tail, settings);
        SCOPED_TRACE(std::string("tail \"") + c.tail + "\"\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        // Compared with the mode both ways: the message box has to appear for configure and must
        // not appear for any other mode.
        EXPECT_EQ(result.Has("messagebox text=そんなものないよ!! caption=設定"), mode == "configure");
        EXPECT_EQ(result.Count(" create "), mode == "saver" || mode == "preview" ? 1 : 0);
        if (mode == "saver") {
            // Style 0x96000000 is a visible popup that clips siblings and children, and exstyle
            // 0x8 is topmost. No screen size is set here, so the default 1024x768 applies.
            EXPECT_TRUE(result.Has("create 0x1 class=MERIDOVALE title=kjhkygk style=0x96000000 exstyle=0x8 parent=0 native=0 rect=0,0,1024,768"));
            EXPECT_EQ(result.TimeOf(" destroy "), 500);
        }
        if (mode == "preview") {
            // A child of the pane, at the pane's size; it goes when the pane goes.
            const int width = std::string(c.native) == "1234" ? 200 : 64;
            const int height = std::string(c.native) == "1234" ? 150 : 48;
            // Style 0x56000000 has the child bit where the saver has the popup bit, and no topmost
            // bit follows. The host appears under native and not under parent.
            EXPECT_TRUE(result.Has("class=MERIDOVALE title=kjhkygk style=0x56000000 exstyle=0 parent=0 native=" +
                                   std::string(c.native) + " rect=0,0," + std::to_string(width) + "," + std::to_string(height)));
            EXPECT_EQ(result.TimeOf(" destroy "), 500);
            EXPECT_FALSE(result.Has("cursor"));
        }
    }
}

TEST(Program, SaverCoversThePrimaryScreenAndHidesTheCursorUntilItEnds)
{
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SCREEN", "800x600"},
                                     {"JITTERSTRIKE_HEADLESS_INPUT", "300 press Q"}});
    SCOPED_TRACE(result.Dump());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.Has("rect=0,0,800,600"));
    // One hide and one show, so the count that starts at 0 goes to -1 and comes back to 0.
    ASSERT_EQ(result.Count(" cursor "), 2);
    EXPECT_EQ(result.First(" cursor "), "0 cursor -1");
    // The cursor is hidden before the window exists.
    EXPECT_LT(result.IndexOf("cursor -1"), result.IndexOf(" create "));
    EXPECT_EQ(result.TimeOf("cursor 0"), 300);
    // The NT family never touches the screen-saver flag.
    EXPECT_FALSE(result.Has("screensaverrunning"));
}

// A screen size that cannot be read, or one larger than any surface, is
// refused and the default screen used.
TEST(Program, AScreenSizeBeyondAnySurfaceIsRefusedAsAMalformedOneIs)
{
    // 64x65536 is accepted and 65537x1 is not, so a side may reach 65536. In 16384x16385 both
    // sides are small enough, but the product 268451840 is just above 2^28. 4294967296 and
    // 4294967776 would become 0 and 480 if cut to 32 bits.
    const struct {
        const char* screen;
        int width, height;
    } cases[] = {
        {"640x480", 640, 480},       {"64x65536", 64, 65536},       {"abc", 1024, 768},
        {"-5x10", 1024, 768},        {"99999999x99999999", 1024, 768}, {"65537x1", 1024, 768},
        {"16384x16385", 1024, 768},  {"4294967296x1", 1024, 768},    {"640x4294967776", 1024, 768},
        {"640x480 ", 1024, 768},
    };
    for (const auto& c : cases) {
        const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SCREEN", c.screen},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", "100 press Q"}});
        SCOPED_TRACE(std::string(c.screen) + "\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.Has(" rect=0,0," + std::to_string(c.width) + "," + std::to_string(c.height)));
        // A refused size still leaves a saver that runs and closes as usual.
        EXPECT_EQ(result.TimeOf("cursor 0"), 100);
    }
}

TEST(Program, OnThe95FamilyTheRunningFlagSpansTheSaver)
{
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_PLATFORM_FAMILY", "95"},
                                     {"JITTERSTRIKE_HEADLESS_INPUT", "300 press Q"},
                                     {"JITTERSTRIKE_REGISTRY", TempDir() + "/no-registry"}});
    SCOPED_TRACE(result.Dump());
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.Count("screensaverrunning"), 2);
    EXPECT_EQ(result.First("screensaverrunning"), "0 screensaverrunning 1");
    // The flag goes up before the window is made and comes down only after it is destroyed.
    EXPECT_LT(result.IndexOf("screensaverrunning 1"), result.IndexOf(" create "));
    EXPECT_GT(result.IndexOf("screensaverrunning 0"), result.IndexOf(" destroy "));
    // Preview leaves the flag alone, on either family.
    const Result preview = RunProgram("/p 1234", {{"JITTERSTRIKE_PLATFORM_FAMILY", "95"},
                                           {"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                           {"JITTERSTRIKE_HEADLESS_INPUT", "300 gone 1234"}});
    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_FALSE(preview.Has("screensaverrunning"));
}

TEST(Program, OnlyNonGameKeysAndTheLeftAndRightButtonsClose)
{
    // Each script holds input that must not close, then Escape at 2000 ms.
    const struct {
        const char* input;
        // 2000 means that nothing in the script closed the saver and the added Escape did. In the
        // last row the game key A is still held when Z closes it, so a held key does not block the
        // close.
        long long closedAt;
    } cases[] = {
        {"100 press A; 200 press LEFT; 300 press UP; 400 press RIGHT; 500 press DOWN; 600 press SHIFT; 700 press CTRL", 2000},
        {"100 down A; 110 repeat A; 120 repeat A; 130 up A", 2000},
        {"100 down ALT; 110 down F4; 120 up F4; 130 up ALT", 2000},
        {"100 press F10; 200 press ALT", 2000},
        {"100 move 10 10; 200 move 1000 700; 300 move 512 384", 2000},
        {"100 click middle", 2000},
        {"100 focuslost", 2000},
        {"100 press SPACE", 100}, {"100 press B", 100}, {"100 press RETURN", 100}, {"100 press F1", 100},
        {"100 press TAB", 100}, {"100 press 7", 100}, {"100 press HOME", 100},
        {"100 click left", 100}, {"100 click right", 100},
        {"100 down A; 150 press Z", 150},
    };
    for (const auto& c : cases) {
        // Escape is added to each script, so a row whose input closes nothing still ends. Where
        // the input does close the saver, the run is over before Escape comes.
        const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_INPUT", std::string(c.input) + "; 2000 press ESCAPE"}});
        SCOPED_TRACE(std::string("input: ") + c.input + "\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.TimeOf(" destroy "), c.closedAt);
        // The cursor comes back in the same virtual millisecond in which the window goes.
        EXPECT_EQ(result.TimeOf("cursor 0"), c.closedAt);
    }
}

TEST(Program, NoInputClosesThePreview)
{
    // The pane lies at 40,30 and is 200x150, so the cursor at 100,100 is over it and the clicks
    // fall on the preview.
    const Result result = RunProgram("/p 1234", {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                          {"JITTERSTRIKE_HEADLESS_CURSOR", "100,100"},
                                          {"JITTERSTRIKE_HEADLESS_INPUT",
                                           "100 press ESCAPE; 200 click left; 300 click right; 400 press B; 1500 gone 1234"}});
    SCOPED_TRACE(result.Dump());
    EXPECT_EQ(result.exitCode, 0);
    // Shows that Escape, key 0x1b, was really fed in. Without this check a script that was never
    // played would pass as well.
    EXPECT_TRUE(result.Has("input keydown 0x1b"));
    EXPECT_TRUE(result.Has("input button 0 down"));
    EXPECT_EQ(result.TimeOf(" destroy "), 1500);
}

TEST(Program, TheTimerDrivesFramesEvery33Milliseconds)
{
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_INPUT", "1000 press ESCAPE"}});
    EXPECT_EQ(result.exitCode, 0);
    // The numbers are the window, the timer's id and the interval.
    EXPECT_TRUE(result.Has("settimer 0x1 1 33"));
    std::vector<long long> ticks;
    for (const std::string& line : result.trace) {
        if (line.find(" tick 0x1 1") != std::string::npos) ticks.push_back(std::atoll(line.c_str()));
    }
    // 30 times 33 is 990, and the next tick at 1023 would come after the Escape at 1000.
    ASSERT_EQ(ticks.size(), 30u); // 33, 66, ... 990
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Exact equality is possible because the time is virtual and does not depend on the
        // machine's load.
        EXPECT_EQ(ticks[i], static_cast<long long>(33 * (i + 1)));
    }
    EXPECT_TRUE(result.Has("killtimer 0x1 1"));
}

TEST(Program, AHostWindowThatIsNotAWindowEndsAtOnce)
{
    // No number, a blank, a number that is not in kPane, and -1 both as text and as the largest
    // unsigned 32-bit value.
    for (const char* tail : {"/p", "/p ", "/p 999", "/p -1", "/p 4294967295"}) {
        const Result result = RunProgram(tail, {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane}});
        SCOPED_TRACE(std::string("tail \"") + tail + "\"\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.Has(" create "));
        // "close all" is what the trace shows at the session's time limit, so its absence means
        // that the program ended by itself.
        EXPECT_FALSE(result.Has("close all"));
    }
}

TEST(Program, TheHeadlessSessionEndsAtItsTimeLimit)
{
    // No input is given, so the limit alone ends this run, and it takes the normal way out: window
    // destroyed and cursor restored.
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_END", "700"}});
    SCOPED_TRACE(result.Dump());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.TimeOf("close all"), 700);
    EXPECT_EQ(result.TimeOf(" destroy "), 700);
    EXPECT_EQ(result.TimeOf("cursor 0"), 700);
}

// Waits in real time until the folder holds a finished entry. Names with "part" or "claim" in them
// do not count. ls prints bare names, so the folder's own name, such as "shared-claim", is not
// filtered out.
bool WaitForFileIn(const std::string& dir, int milliseconds)
{
    // One look every 10 ms, so 20000 gives 2000 looks. The time to run the pipe comes on top,
    // which makes the real wait somewhat longer than asked.
    for (int i = 0; i < milliseconds / 10; ++i) {
        
        if (FILE* pipe = popen(("ls " + dir + " 2>/dev/null | grep -v -e part -e claim").c_str(), "r")) {
            char line[256];
            // One line of output is enough; what it says does not matter.
            const bool any = std::fgets(line, sizeof line, pipe) != nullptr;
            pclose(pipe);
            if (any) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Two processes: the first is held inside its message loop until the test
// lets it go, while the second one starts.
TEST(Program, ASecondStartWhileASaverRunsReturnsAtOnce)
{
    const std::string shared = TempDir() + "/shared-saver";
    const std::string go = TempDir() + "/go-saver";
    // Made before either process starts. The result is not looked at, since the folder may be
    // there already.
    mkdir(shared.c_str(), 0777);
    // A file left from before would release the first saver at once, and there would be nothing
    // for the second to run into.
    std::remove(go.c_str());
    // At 100 ms the script waits for the go file, and the virtual clock waits with it. The Escape
    // at 200 therefore comes only after the release, however long the second programs take.
    const Process first = Start("/s", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                       {"JITTERSTRIKE_HEADLESS_INPUT", "100 waitfile " + go + "; 200 press ESCAPE"}});
    // The second start must not happen before the first saver can be found, or it would run as if
    // alone.
    ASSERT_TRUE(WaitForFileIn(shared, 20000));
    for (const char* tail : {"/s", "/c", "/a 0", "/p 1234", ""}) {
        const Result second = RunProgram(tail, {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                         {"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", "100 press ESCAPE; 100 gone 1234"}});
        SCOPED_TRACE(std::string("second tail \"") + tail + "\"\n" + second.Dump());
        EXPECT_EQ(second.exitCode, 0);
        // This holds for every tail in the list, so a running saver also keeps the configure
        // message and the preview from appearing.
        EXPECT_FALSE(second.Has(" create "));
        EXPECT_FALSE(second.Has("messagebox"));
        EXPECT_FALSE(second.Has("cursor"));
    }
    // Creates the file, and the temporary stream closes it at the end of the statement.
    std::ofstream(go).put('\n');
    // Has to come after the go file is written: Finish waits for the exit, and the held saver
    // would never get there.
    const Result done = Finish(first);
    EXPECT_EQ(done.exitCode, 0);
    // 200 although much real time went by, because the clock stood still during the wait.
    EXPECT_EQ(done.TimeOf(" destroy "), 200);
}

// Two savers started together can both miss the other's window; the claim
// that a saver takes as it creates its window stops the later one. Here the
// first saver's listing is taken away, as if the second looked too early.
TEST(Program, OnlyOneSaverRunsEvenWhenTheOtherIsNotYetFound)
{
    const std::string shared = TempDir() + "/shared-claim";
    const std::string go = TempDir() + "/go-claim";
    mkdir(shared.c_str(), 0777);
    std::remove(go.c_str());
    const Process first = Start("/s", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                       {"JITTERSTRIKE_HEADLESS_INPUT", "100 waitfile " + go + "; 200 press ESCAPE"}});
    ASSERT_TRUE(WaitForFileIn(shared, 20000));
    // Removes the files whose names start with a digit and contain a hyphen, and leaves the claim.
    // The second saver can then no longer find the first by its listing, so only the claim can
    // stop it.
    ASSERT_EQ(std::system(("find " + shared + " -type f -name '[0-9]*-*' -delete").c_str()), 0);
    const Result second = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                            {"JITTERSTRIKE_HEADLESS_INPUT", "100 press ESCAPE"}});
    SCOPED_TRACE(second.Dump());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.Has(" create "));
    // A preview takes no claim: it still runs beside the saver.
    const Result preview = RunProgram("/p 1234", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                                  {"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                                  {"JITTERSTRIKE_HEADLESS_INPUT", "100 gone 1234"}});
    // Run while the first saver is still held, so both really are up together.
    EXPECT_EQ(preview.Count(" create "), 1);
    std::ofstream(go).put('\n');
    const Result done = Finish(first);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.TimeOf(" destroy "), 200);
    // Gone with the first, the claim lets the next saver run.
    const Result next = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                          {"JITTERSTRIKE_HEADLESS_INPUT", "100 press ESCAPE"}});
    // Had the claim outlived its owner, this saver would make no window.
    EXPECT_EQ(next.Count(" create "), 1);
}

TEST(Program, ARunningPreviewDoesNotStopASaverStart)
{
    const std::string shared = TempDir() + "/shared-preview";
    const std::string go = TempDir() + "/go-preview";
    mkdir(shared.c_str(), 0777);
    std::remove(go.c_str());
    const std::string started = TempDir() + "/preview-started";
    const Process preview = Start("/p 1234", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                              {"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                              {"JITTERSTRIKE_HEADLESS_INPUT", "100 waitfile " + go + "; 200 gone 1234"}});
    // The preview registers nothing (it has no top-level window), so wait
    // for its trace to show the window instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Result saver = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SHARED", shared},
                                    {"JITTERSTRIKE_HEADLESS_INPUT", "100 press ESCAPE"}});
    SCOPED_TRACE(saver.Dump());
    EXPECT_EQ(saver.exitCode, 0);
    // The preview is held through this whole run, so one window here means that the saver did not
    // take it for another saver.
    EXPECT_EQ(saver.Count(" create "), 1);
    // Released only after the saver has finished, so the two overlap from the saver's start to its
    // end.
    std::ofstream(go).put('\n');
    const Result done = Finish(preview);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.Count(" create "), 1);
    EXPECT_EQ(done.TimeOf(" destroy "), 200);
}

TEST(Program, CapturesShowTheScreenAtTheGivenTimes)
{
    const std::string dir = TempDir() + "/capture";
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SCREEN", "320x200"},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE", dir},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "50,400"},
                                     {"JITTERSTRIKE_HEADLESS_INPUT", "500 press ESCAPE"}});
    EXPECT_EQ(result.exitCode, 0);
    // The file name is the capture time in milliseconds, padded to six digits: 50 becomes 000050.
    for (const char* name : {"/screen-000050.png", "/screen-000400.png"}) {
        std::ifstream png(dir + name, std::ios::binary);
        ASSERT_TRUE(png.good()) << name;
        // A PNG opens with 8 bytes of signature, then the first chunk's length and name at 4 bytes
        // each. The width is therefore at byte 16 and the height at byte 20, and 24 bytes hold all
        // that is needed.
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(std::memcmp(header + 1, "PNG", 3), 0);
        // The number is stored with the highest byte first: 320 is 0, 0, 1, 64, and 1 * 256 + 64
        // gives it back.
        const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
        const unsigned height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
        EXPECT_EQ(width, 320u);
        EXPECT_EQ(height, 200u);
    }
}

// The scene's draws follow the calendar: with it fixed, every run shows the
// same frames; another second, other frames.
TEST(Program, AFixedCalendarGivesTheSameSceneInEveryRun)
{
    // Runs the saver with the given clock and returns the capture at 3000 ms. The name only picks
    // the folder, so the runs do not overwrite each other's picture.
    auto picture = [](const char* clock, const char* name) {
        const std::string dir = TempDir() + "/calendar-" + name;
        const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_SCREEN", "320x200"},
                                         {"JITTERSTRIKE_HEADLESS_CLOCK", clock},
                                         {"JITTERSTRIKE_HEADLESS_CAPTURE", dir},
                                         {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "3000"},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", "3100 press ESCAPE"}});
        EXPECT_EQ(result.exitCode, 0);
        std::ifstream png(dir + "/screen-003000.png", std::ios::binary);
        EXPECT_TRUE(png.good()) << name;
        // The whole file as bytes, so two pictures are the same only if their files are identical.
        return std::string(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
    };
    const std::string first = picture("1798000000", "first");
    // Two pictures that could not be read would both be empty and so equal; this rules that out.
    EXPECT_FALSE(first.empty());
    // In another second of the system's clock: the program draws as it
    // loads, before any backend opens, and those draws follow it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(picture("1798000000", "again"), first);
    // One second's difference has to show, or the equality above would also hold for a scene that
    // ignores the clock.
    EXPECT_NE(picture("1798000001", "other"), first);
}


// --- every monitor covered -------------------------------------------------

const char kTwoMonitors[] = "800x600+0+0;640x480+800+0";
// The third monitor lies left of the primary, from -320 to 0 across and 360 to 600 down, so
// negative positions are tested too.
const char kThreeMonitors[] = "800x600+0+0;640x480+800+0;320x240-320+360";

// The lines of the covers' creation, in order.
std::vector<std::string> CoverCreations(const Result& result)
{
    std::vector<std::string> lines;
    for (const std::string& line : result.trace) {
        if (line.find(" create ") != std::string::npos && line.find("class=JitterstrikeCover") != std::string::npos) {
            // Cuts off the time at the start of the line, so the text begins with "create ".
            lines.push_back(line.substr(line.find("create ")));
        }
    }
    return lines;
}

TEST(Program, TheSaverCoversEveryOtherMonitorWithATopmostWindowOfAnotherClass)
{
    const struct {
        const char* monitors;
        // The trace writes a rectangle as position and size, so these repeat the numbers of the
        // monitor list. The mirror lies wholly under the saver and gets no cover.
        std::vector<std::string> rects;
    } cases[] = {
        {kTwoMonitors, {"rect=800,0,640,480"}},
        {kThreeMonitors, {"rect=800,0,640,480", "rect=-320,360,320,240"}},
        {"800x600+0+0;800x600+0+0", {}}, // a mirror of the primary
    };
    for (const auto& c : cases) {
        const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_MONITORS", c.monitors},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", "500 press Q"}});
        SCOPED_TRACE(std::string("monitors ") + c.monitors + "\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        // The saver window as ever, on the primary alone, and first.
        EXPECT_EQ(result.IndexOf(" create "), result.IndexOf(
            "create 0x1 class=MERIDOVALE title=kjhkygk style=0x96000000 exstyle=0x8 parent=0 native=0 rect=0,0,800,600"));
        const std::vector<std::string> covers = CoverCreations(result);
        ASSERT_EQ(covers.size(), c.rects.size());
        // 0x84000000 is a popup without the visible bit 0x10000000. 0x8000088 is made of
        // no-activate, tool window (0x80) and topmost (0x8).
        for (std::size_t i = 0; i < covers.size(); ++i) {
            // Topmost, a tool window that never takes the keyboard, hidden until shown.
            EXPECT_NE(covers[i].find("title= style=0x84000000 exstyle=0x8000088 parent=0 native=0 " + c.rects[i]),
                      std::string::npos) << covers[i];
        }
        EXPECT_EQ(result.Count(" create "), 1 + static_cast<int>(c.rects.size()));
        EXPECT_EQ(result.Count(" destroy "), 1 + static_cast<int>(c.rects.size()));
        // Shown after the saver window was shown and painted.
        if (!covers.empty()) {
            EXPECT_GT(result.IndexOf("class=JitterstrikeCover"), result.IndexOf("show 0x1 1"));
        }
        // Nothing else moves: the cursor count, the frame timer, the close.
        ASSERT_EQ(result.Count(" cursor "), 2);
        EXPECT_EQ(result.TimeOf("cursor 0"), 500);
        EXPECT_EQ(result.Count("settimer"), 1);
        // Every tick belongs to the saver's window, so the covers bring no timer of their own.
        EXPECT_EQ(result.Count(" tick 0x1 1"), result.Count(" tick "));
        // 15 times 33 is 495, and the next tick at 528 would come after the key at 500.
        EXPECT_EQ(result.Count(" tick "), 15); // 33 ms apart up to 495
        // The saver is window 0x1 and the covers follow from 0x2, so with two covers the last is
        // 0x3. The cursor comes back only after that one is gone.
        EXPECT_GT(result.IndexOf("cursor 0"), result.IndexOf(" destroy 0x" + std::to_string(1 + c.rects.size())));
    }
}

TEST(Program, PreviewAndConfigureMakeNoCovers)
{
    const std::string dir = TempDir() + "/capture-preview-monitors";
    for (const char* tail : {"/p 1234", "/c", "/a 0"}) {
        const Result result = RunProgram(tail, {{"JITTERSTRIKE_HEADLESS_MONITORS", kThreeMonitors},
                                         {"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                         {"JITTERSTRIKE_HEADLESS_CAPTURE", dir},
                                         {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "200"},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", "300 gone 1234; 400 monitors 800x600+0+0,100x100+800+0"}});
        SCOPED_TRACE(std::string("tail ") + tail + "\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.Has("JitterstrikeCover"));
    }
    // The other monitors show the bare desktop (the picture starts at the
    // third monitor's left edge, 320 left of the primary).
    int width = 0, height = 0, channels = 0;
    // The last argument asks for three bytes per pixel, whatever the file holds, and the offsets
    // below count on that.
    unsigned char* shot = stbi_load((dir + "/screen-000200.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(shot, nullptr);
    // The monitors stand side by side from -320 to 1440, which makes 1760.
    EXPECT_EQ(width, 320 + 800 + 640);
    // Picture positions are 320 more than screen positions. The first point is 900,100 on the
    // second monitor, and the second is -220,500 on the third.
    for (const auto& [x, y] : {std::pair<int, int>{320 + 900, 100}, {100, 500}}) {
        // Rows are stored one after another from the top: the point 100,500 starts at byte (500 *
        // 1760 + 100) * 3.
        const unsigned char* pixel = shot + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        EXPECT_EQ((pixel[0] << 16) | (pixel[1] << 8) | pixel[2], 0x3A6EA5) << x << "," << y;
    }
    stbi_image_free(shot);
}

// The lines at the close, with the covers' own destruction left out, so
// the close by a click on a cover can be set beside one on the saver.
std::vector<std::string> CloseLines(const Result& result, long long at)
{
    std::vector<std::string> lines;
    for (const std::string& line : result.trace) {
        // With three monitors the covers are windows 0x2 and 0x3, so these two patterns take out
        // exactly their lines. The saver's own "destroy 0x1" stays in.
        if (std::atoll(line.c_str()) == at && line.find("destroy 0x2") == std::string::npos &&
            line.find("destroy 0x3") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Program, AClickOnACoverClosesTheSaverAsOneOnTheSaverDoes)
{
    const std::string noRegistry = TempDir() + "/no-registry";
    for (const char* family : {"nt", "95"}) {
        Settings settings = {{"JITTERSTRIKE_HEADLESS_MONITORS", kThreeMonitors},
                             {"JITTERSTRIKE_PLATFORM_FAMILY", family},
                             {"JITTERSTRIKE_REGISTRY", noRegistry}};
        // Each pair clicks the same button at the same time, once on a cover and once on the
        // saver. The points include places near a cover's far corner, on the monitor at negative
        // positions and in the saver's own bottom left corner.
        const struct {
            const char* onCover;
            const char* onSaver;
        } clicks[] = {
            {"200 move 1000 100; 300 click left", "200 move 400 300; 300 click left"},
            {"200 move 1400 470; 300 click right", "200 move 400 300; 300 click right"},
            {"200 move -100 500; 300 click left", "200 move 0 599; 300 click left"},
        };
        for (const auto& click : clicks) {
            // Both runs share all other settings, so a difference in their traces can come only
            // from where the click fell.
            settings["JITTERSTRIKE_HEADLESS_INPUT"] = click.onSaver;
            const Result onSaver = RunProgram("/s", settings);
            settings["JITTERSTRIKE_HEADLESS_INPUT"] = click.onCover;
            const Result onCover = RunProgram("/s", settings);
            SCOPED_TRACE(std::string(family) + ": " + click.onCover + "\n" + onCover.Dump());
            EXPECT_EQ(onCover.exitCode, 0);
            EXPECT_EQ(onCover.TimeOf("destroy 0x1"), 300);
            EXPECT_EQ(onCover.TimeOf("cursor 0"), 300);
            // The moves at 200 ms differ between the runs, but only the lines at 300 ms are
            // compared. The lines have to agree in order as well as in content.
            EXPECT_EQ(CloseLines(onCover, 300), CloseLines(onSaver, 300));
        }
        // The middle button closes nothing, on a cover as on the saver.
        settings["JITTERSTRIKE_HEADLESS_INPUT"] = "200 move 1000 100; 300 click middle; 2000 press ESCAPE";
        const Result middle = RunProgram("/s", settings);
        // The close at 2000 is the Escape's doing, so the middle click at 300 had no effect.
        EXPECT_EQ(middle.TimeOf("destroy 0x1"), 2000) << family;
    }
}

TEST(Program, KeysStillReachTheSaverWhileTheOtherMonitorsAreCovered)
{
    // With the pointer resting on a cover, Q still closes the saver. In the last row Alt+F4 does
    // not close it, and the space bar afterwards does.
    const struct {
        const char* input;
        long long closedAt;
    } cases[] = {
        {"100 press A; 150 press LEFT; 200 press SHIFT; 1500 press ESCAPE", 1500},
        {"100 move 1000 100; 200 press Q", 200},
        {"100 move 1000 100; 150 down ALT; 160 press F4; 170 up ALT; 200 press SPACE", 200},
    };
    for (const auto& c : cases) {
        const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_MONITORS", kTwoMonitors},
                                         {"JITTERSTRIKE_HEADLESS_INPUT", c.input}});
        SCOPED_TRACE(std::string(c.input) + "\n" + result.Dump());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.TimeOf("destroy 0x1"), c.closedAt);
    }
}

TEST(Program, AMonitorThatComesWhileTheSaverRunsIsCoveredAndOneThatGoesIsUncovered)
{
    const std::string dir = TempDir() + "/capture-monitors";
    // Inside a script the semicolon separates steps, so the monitors of one layout are set apart
    // by commas there. The second monitor comes at 1000, goes at 2000 and comes back at 2500; the
    // click at 400,100 then falls on it.
    const Result result = RunProgram("/s", {{"JITTERSTRIKE_HEADLESS_MONITORS", "320x200+0+0"},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE", dir},
                                     {"JITTERSTRIKE_HEADLESS_CAPTURE_AT", "900,1100"},
                                     {"JITTERSTRIKE_HEADLESS_INPUT",
                                      "1000 monitors 320x200+0+0,160x100+320+50; 2000 monitors 320x200+0+0; "
                                      "2500 monitors 320x200+0+0,160x100+320+50; 3000 move 400 100; 3100 click left"}});
    SCOPED_TRACE(result.Dump());
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> covers = CoverCreations(result);
    // One cover for each time the monitor came, at 1000 and at 2500.
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_NE(covers[0].find("rect=320,50,160,100"), std::string::npos);
    EXPECT_EQ(result.TimeOf("class=JitterstrikeCover"), 1000);
    // The first cover goes with its monitor, while the saver itself runs on until the click.
    EXPECT_EQ(result.TimeOf("destroy 0x2"), 2000);
    EXPECT_EQ(result.TimeOf("destroy 0x1"), 3100);
    EXPECT_EQ(result.TimeOf("cursor 0"), 3100);
    // The picture spans the monitors there are; the new one is black at
    // once, where a bare monitor shows the desktop's blue.
    int width = 0, height = 0, channels = 0;
    unsigned char* before = stbi_load((dir + "/screen-000900.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(width, 320);
    // Freed before the next load, which reuses the same width and height variables.
    stbi_image_free(before);
    unsigned char* after = stbi_load((dir + "/screen-001100.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(after, nullptr);
    // 320 and 160 side by side. The height stays 200, since the new monitor reaches only from 50
    // to 150.
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 200);
    // The new monitor's first pixel, its last one (320+160-1 and 50+100-1) and one between them,
    // so a cover that is too small or misplaced would show.
    for (const auto& [x, y] : {std::pair<int, int>{320, 50}, {479, 149}, {400, 100}}) {
        const unsigned char* pixel = after + (static_cast<std::size_t>(y) * 480 + static_cast<std::size_t>(x)) * 3;
        // The three values combined give 0 only if each of them is 0.
        EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0) << x << "," << y;
    }
    stbi_image_free(after);
}

} // namespace

#endif
