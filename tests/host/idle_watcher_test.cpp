// The idle watcher's loop on an idle source of the test's own: one saver
// per idle spell, started only when the source says idle, waited for
// before anything else, never two at once; a stop ends the watcher and
// leaves a running saver alone.
#ifndef _WIN32

#include "platform/entry/idle_watcher.h"
#include "platform/user/window_system.h"
#include "platform/user/ws_internal.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the fake source answers, in order; the calls are noted.
std::vector<int> idleAnswers;
std::vector<int> activeAnswers;
std::string calls;
int childrenSeenRunning = 0;

// True while a child of this process has not been waited for.
bool ChildRunning()
{
    siginfo_t info = {};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

int Next(std::vector<int>& answers)
{
    if (ChildRunning()) {
        ++childrenSeenRunning;
    }
    if (answers.empty()) return 0;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

bool FakeOpen(int) { calls += "open "; return true; }
int FakeWaitIdle() { calls += "idle "; return Next(idleAnswers); }
int FakeWaitActive() { calls += "active "; return Next(activeAnswers); }
void FakeClose() { calls += "close"; }

const ws_IdleSource kFake = {"fake", FakeOpen, FakeWaitIdle, FakeWaitActive, FakeClose};

TEST(IdleWatcher, OneSaverPerIdleSpellEachWaitedFor)
{
    const std::string marks = SessionFolder("idle-") + "/marks";
    std::remove(marks.c_str());
    idleAnswers = {1, 1, 1, 0};
    activeAnswers = {1, 1, 1};
    calls.clear();
    childrenSeenRunning = 0;
    // Each "saver" notes its arguments and takes a moment, so a watcher
    // that did not wait for it would see it running.
    const int code = lx_RunIdleWatcher(kFake, "/bin/sh",
                                       {"sh", "-c", "echo \"$0\" >> " + marks + "; sleep 0.1", "/s"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls, "idle active idle active idle active idle close");
    EXPECT_EQ(childrenSeenRunning, 0);
    std::ifstream in(marks);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"/s", "/s", "/s"}));
    std::remove(marks.c_str());
}

TEST(IdleWatcher, NothingStartsWithoutIdle)
{
    idleAnswers = {0};
    calls.clear();
    EXPECT_EQ(lx_RunIdleWatcher(kFake, "/bin/false", {"false"}), 0);
    EXPECT_EQ(calls, "idle close");
}

TEST(IdleWatcher, GoneWhileActiveEnds)
{
    idleAnswers = {1, 1};
    activeAnswers = {0};
    calls.clear();
    EXPECT_EQ(lx_RunIdleWatcher(kFake, "/bin/true", {"true"}), 0);
    EXPECT_EQ(calls, "idle active close");
}

TEST(IdleWatcher, AStopLeavesTheRunningSaverAlone)
{
    ws_WatchStopSignals();
    const std::string pidFile = SessionFolder("idle-") + "/pid";
    std::remove(pidFile.c_str());
    idleAnswers = {1, 1};
    activeAnswers = {1};
    calls.clear();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGTERM);
    });
    const auto started = std::chrono::steady_clock::now();
    const int code = lx_RunIdleWatcher(kFake, "/bin/sh", {"sh", "-c", "echo $$ > " + pidFile + "; exec sleep 30"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stopper.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls, "idle close");
    EXPECT_LT(seconds, 10.0);
    long pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "the saver did not outlive the stop";
    kill(static_cast<pid_t>(pid), SIGKILL);
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
    std::remove(pidFile.c_str());
    EXPECT_TRUE(ws_TakeStopRequest());
}

} // namespace

#endif
