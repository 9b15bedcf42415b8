// The idle watcher's loop on an idle source of the test's own: one saver
// per idle spell, started only when the source says idle, waited for
// before anything else, never two at once; a stop ends the watcher and
// leaves a running saver alone. A saver that cannot start is told and the
// source stands aside until one starts; a silent saver while the user is
// active is ended.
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
#include <cstring>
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
void FakeRestart() { calls += "restart "; }

const ws_IdleSource kFake = {"fake", FakeOpen, FakeWaitIdle, FakeWaitActive, FakeClose, nullptr, nullptr, nullptr};
const ws_IdleSource kRestartable = {"fake", FakeOpen, FakeWaitIdle, FakeWaitActive, FakeClose, FakeRestart, nullptr, nullptr};

// An inhibitor that answers from its own list, noting the calls too.
std::vector<int> inhibitedAnswers;
std::vector<int> uninhibitedAnswers;
bool FakeInhibitorOpen() { return true; }
bool FakeInhibited() { calls += "inhibited? "; return Next(inhibitedAnswers) != 0; }
int FakeWaitUninhibited() { calls += "uninhibited "; return Next(uninhibitedAnswers); }
void FakeInhibitorClose() { calls += " release"; }

const ws_IdleInhibitor kInhibitor = {"fake", FakeInhibitorOpen, FakeInhibited, FakeWaitUninhibited,
                                     FakeInhibitorClose};

// The same with the user's state and standing aside: the user is active
// as userIsActive says; the calls to stand aside are noted.
int userIsActive = 1;
int FakeUserActive() { return userIsActive; }
bool FakeStandAside(bool aside) { calls += aside ? "aside " : "back "; return true; }
const ws_IdleSource kFull = {"fake", FakeOpen, FakeWaitIdle, FakeWaitActive, FakeClose, nullptr, FakeUserActive,
                             FakeStandAside};

std::string Scratch(const char* what)
{
    return "/tmp/jitterstrike-idle-" + std::string(what) + "-" + std::to_string(getpid());
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
}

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

// Idle while inhibited starts nothing: the watcher waits for the end of
// the inhibition, then has the idle time counted again from there (or,
// where a source cannot count again, waits for input); idle while not
// inhibited starts the saver as usual.
TEST(IdleWatcher, AnInhibitionHoldsTheSaverOffAndTheCountStartsAfterIt)
{
    const std::string marks = "/tmp/jitterstrike-inhibit-" + std::to_string(getpid());
    struct Case {
        const ws_IdleSource* source;
        std::vector<int> idle, active, inhibited, uninhibited;
        const char* calls;
        int savers;
    };
    const Case cases[] = {
        {&kRestartable, {1, 1, 0}, {1}, {1, 0}, {1},
         "idle inhibited? uninhibited restart idle inhibited? active idle close release", 1},
        {&kRestartable, {1, 1, 1, 0}, {1}, {1, 1, 0}, {1, 1},
         "idle inhibited? uninhibited restart idle inhibited? uninhibited restart idle inhibited? active idle close "
         "release",
         1},
        {&kFake, {1, 1, 0}, {1, 1}, {1, 0}, {1}, "idle inhibited? uninhibited active idle inhibited? active idle close "
                                                  "release", 1},
        // A stop while inhibited ends the watcher with nothing started.
        {&kRestartable, {1}, {}, {1}, {0}, "idle inhibited? uninhibited close release", 0},
    };
    for (const Case& c : cases) {
        std::remove(marks.c_str());
        idleAnswers = c.idle;
        activeAnswers = c.active;
        inhibitedAnswers = c.inhibited;
        uninhibitedAnswers = c.uninhibited;
        calls.clear();
        EXPECT_EQ(lx_RunIdleWatcher(*c.source, "/bin/sh", {"sh", "-c", "echo started >> " + marks}, &kInhibitor), 0);
        EXPECT_EQ(calls, c.calls);
        std::ifstream in(marks);
        int savers = 0;
        for (std::string line; std::getline(in, line);) ++savers;
        EXPECT_EQ(savers, c.savers) << c.calls;
    }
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

TEST(IdleWatcher, ASaverThatCannotStartIsToldAndTheServerBlanksUntilOneStarts)
{
    // The program is asked for at each start: gone twice, then back.
    std::vector<std::string> programs = {"/nonexistent/jitterstrike", "/nonexistent/jitterstrike", "/bin/true"};
    std::size_t asked = 0;
    idleAnswers = {1, 1, 1, 1, 0};
    activeAnswers = {1, 1, 1, 1};
    calls.clear();
    testing::internal::CaptureStderr();
    const int code = lx_RunIdleWatcher(kFull, [&] { return programs[std::min(asked++, programs.size() - 1)]; },
                                       {"jitterstrike", "/s"});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(asked, 4u);
    // Aside once at the first failure, back at the first start that works.
    EXPECT_EQ(calls, "idle aside active idle active idle back active idle active idle close");
    const std::string line = "cannot start the saver /nonexistent/jitterstrike: " + std::string(std::strerror(ENOENT));
    std::size_t count = 0;
    for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << said;
    EXPECT_NE(said.find("blanks the screen by itself"), std::string::npos) << said;
}

// A saver that another client's taking of the server's saver finds: the
// watcher lets it run to its end and then ends with 1.
bool RefuseBack(bool aside) { calls += aside ? "aside " : "refused "; return aside; }

TEST(IdleWatcher, TakenMeanwhileEndsWithOneAfterTheSaver)
{
    const ws_IdleSource source = {"fake", FakeOpen, FakeWaitIdle, FakeWaitActive, FakeClose, nullptr, nullptr, RefuseBack};
    std::vector<std::string> programs = {"/nonexistent/jitterstrike", "/bin/true"};
    std::size_t asked = 0;
    idleAnswers = {1, 1, 1};
    activeAnswers = {1, 1};
    calls.clear();
    testing::internal::CaptureStderr();
    const int code = lx_RunIdleWatcher(source, [&] { return programs[std::min(asked++, programs.size() - 1)]; },
                                       {"true"});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(calls, "idle aside active idle refused close");
}

struct HangCase {
    const char* what;
    int userActive;
    // The saver: its pid goes to $1, "done" to $2 when it ends by itself.
    const char* script;
    bool endsByItself;
};

// A saver that says nothing for the silent time while the user is active
// is ended, by SIGTERM and, when that is ignored, by SIGKILL; one that
// shows signs of life, or a silent one while the user is away, is not.
TEST(IdleWatcher, ASilentSaverIsEndedOnlyWhileTheUserIsActive)
{
    const HangCase cases[] = {
        {"silent, user active, ends on SIGTERM", 1, "echo $$ > \"$1\"; exec sleep 30", false},
        {"silent, user active, ignores SIGTERM", 1, "echo $$ > \"$1\"; trap '' TERM; exec sleep 30", false},
        {"alive, user active", 1,
         "echo $$ > \"$1\"; trap '' TERM; i=0; while [ $i -lt 12 ]; do printf x >&$JITTERSTRIKE_ALIVE_FD; "
         "sleep 0.1; i=$((i+1)); done; echo done > \"$2\"",
         true},
        {"silent, user away", 0, "echo $$ > \"$1\"; trap '' TERM; sleep 1; echo done > \"$2\"", true},
    };
    lx_SetHangLimits(400, 300);
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pidFile = Scratch("pid"), doneFile = Scratch("done");
        std::remove(pidFile.c_str());
        std::remove(doneFile.c_str());
        idleAnswers = {1, 0};
        activeAnswers = {1};
        userIsActive = c.userActive;
        calls.clear();
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        const int code = lx_RunIdleWatcher(kFull, "/bin/sh", {"sh", "-c", c.script, "sh", pidFile, doneFile});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(calls, "idle active idle close");
        EXPECT_LT(seconds, 10.0);
        long pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << "the saver is still there";
        EXPECT_EQ(ReadAll(doneFile), c.endsByItself ? "done\n" : "");
        EXPECT_EQ(said.find("no sign of life") == std::string::npos, c.endsByItself) << said;
        std::remove(pidFile.c_str());
        std::remove(doneFile.c_str());
    }
    lx_SetHangLimits(4000, 2000);
    userIsActive = 1;
}

} // namespace

#endif
