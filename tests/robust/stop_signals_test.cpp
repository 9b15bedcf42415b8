// SIGTERM, SIGINT and SIGHUP close a running saver or preview as if it were
// asked to: its window goes, the cursor is shown again and the exit code
// is 0. The program is held in real time (a script entry that waits for a
// file that never comes) while the signal is sent.
#ifndef _WIN32

#include "process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool WaitForTrace(const robust::Child& child, const std::string& what)
{
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(child.trace);
        for (std::string line; std::getline(in, line);) {
            if (line.find(what) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(StopSignals, CloseTheSaverAsIfAsked)
{
    const std::string never = robust::ScratchDir() + "/never";
    const struct {
        int signal;
        const char* mode;
    } cases[] = {
        {SIGTERM, "/s"}, {SIGINT, "/s"}, {SIGHUP, "/s"}, {SIGTERM, "/p 1234"}, {SIGINT, "/p 1234"},
    };
    for (const auto& c : cases) {
        const robust::Child child = robust::Spawn({c.mode}, {{"JITTERSTRIKE_HEADLESS_NATIVE", "1234:200x150+40+30"},
                                                            {"JITTERSTRIKE_HEADLESS_INPUT", "500 waitfile " + never}});
        ASSERT_GT(child.pid, 0);
        const bool started = WaitForTrace(child, " tick ");
        kill(child.pid, c.signal);
        const robust::Outcome run = robust::Reap(child, 20.0);
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " to " + c.mode + "\n" + run.Dump());
        EXPECT_TRUE(started);
        EXPECT_FALSE(run.hung);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.Has("stop signal"));
        EXPECT_EQ(run.Count(" destroy "), 1);
        if (std::string(c.mode) == "/s") {
            // Hidden from before the window until after it: shown again.
            EXPECT_TRUE(run.Has("cursor -1"));
            EXPECT_TRUE(run.Has("cursor 0"));
        }
        EXPECT_LT(run.seconds, 15.0);
    }
}

} // namespace

#endif
