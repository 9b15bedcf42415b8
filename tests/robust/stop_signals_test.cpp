// SIGTERM, SIGINT and SIGHUP close a running saver or preview as if it were
// asked to: its window goes, the cursor is shown again and the exit code
// is 0. The program is held in real time (a script entry that waits for a
// file that never comes) while the signal is sent.
#ifndef _WIN32

#include "process.h"

#include <gtest/gtest.h>

#include "platform/user/window_system.h"

#include <csignal>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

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

// A stop signal that is there before any code of the program has run (sent
// in its first moments): every mode still ends with 0, as if asked.
TEST(StopSignals, OneBeforeTheProgramRunsEndsEveryModeWithZero)
{
    const char* modes[] = {"/s", "/p 1234", "/c", "/a", ""};
    for (const char* mode : modes) {
        robust::Launch launch;
        launch.stopSignalWaiting = true;
        const std::vector<std::string> args = *mode ? std::vector<std::string>{mode} : std::vector<std::string>{};
        const robust::Outcome run = robust::Reap(
            robust::Spawn(args, {{"JITTERSTRIKE_HEADLESS_NATIVE", "1234:200x150+40+30"},
                                 {"JITTERSTRIKE_HEADLESS_INPUT", "10000 press ESCAPE; 10000 gone 1234"}},
                          launch),
            20.0);
        SCOPED_TRACE(std::string("mode \"") + mode + "\"\n" + run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.exitCode, 0);
        const bool window = *mode != '\0' && (mode[1] == 's' || mode[1] == 'p');
        if (window) {
            // Closed by the signal, before the scripted Escape.
            EXPECT_TRUE(run.Has("stop signal"));
            EXPECT_FALSE(run.Has("10000 destroy"));
            EXPECT_EQ(run.Count(" destroy "), 1);
        }
    }
}

// A display server that dies while the saver writes to it: the write fails
// and the connection's own failure ends the program with 0. SIGPIPE must not
// kill it mid-write first.
TEST(StopSignals, AWriteToAVanishedPeerFailsInsteadOfKilling)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ws_WatchStopSignals();
        int fds[2];
        if (pipe(fds) != 0) {
            _exit(3);
        }
        close(fds[0]);
        const char byte = 0;
        const bool failed = write(fds[1], &byte, 1) < 0 && errno == EPIPE;
        _exit(failed ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by " << strsignal(WTERMSIG(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

#endif
