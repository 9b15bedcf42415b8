// Arguments the program does not control, given to the real binary on the
// headless backend: each either cannot run and ends with exit code 0 at
// once, or runs its mode correctly and ends with 0 when asked.
#ifndef _WIN32

#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

enum class Expect {
    Nothing,   // no window, no box: ends at once
    Preview,   // a child of the pane 1234, gone with the pane
    Saver,     // the full-screen window, closed by Escape
    Configure, // the message box
    Password,  // the change request, no window
};

const char kPane[] = "1234:200x150+40+30";

std::string Digits(std::size_t count, char first, char rest)
{
    return std::string(1, first) + std::string(count - 1, rest);
}

// Arguments that join to a tail of about a megabyte: one argument may hold
// at most 128 KiB on Linux, so the bulk comes in parts.
std::vector<std::string> MegabyteTail(const std::string& head, char fill)
{
    std::vector<std::string> args = {head};
    for (int i = 0; i < 8; ++i) {
        args.push_back(std::string(128 * 1024 - 1, fill));
    }
    return args;
}

std::vector<std::string> Bytes(const char* text)
{
    return {std::string(text)};
}

TEST(HostileArguments, EndWithZeroOrRunTheirModeCorrectly)
{
    // 10^999 is a multiple of 2^32, so these thousand digits wrap to 1234.
    const std::string wrapsToPane = "1" + std::string(995, '0') + "1234";
    std::string randomBytes;
    for (int i = 0; i < 1 << 20; ++i) {
        randomBytes += static_cast<char>(1 + (i * 2654435761u >> 13) % 255);
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        Expect expect;
    } cases[] = {
        {"/p with no number", {"/p"}, Expect::Nothing},
        {"/p and a blank", {"/p "}, Expect::Nothing},
        {"/p 0", {"/p", "0"}, Expect::Nothing},
        {"/p with a stale id", {"/p", "999"}, Expect::Nothing},
        {"/p with a window of another process", {"/p", "1234"}, Expect::Preview},
        {"/p 4294967296 (wraps to 0)", {"/p", "4294967296"}, Expect::Nothing},
        {"/p 4294968530 (wraps to the pane)", {"/p", "4294968530"}, Expect::Preview},
        {"/p -1", {"/p", "-1"}, Expect::Nothing},
        {"/p -4294966062 (wraps to the pane)", {"/p", "-4294966062"}, Expect::Preview},
        {"/p with a thousand digits", {"/p", Digits(1000, '9', '9')}, Expect::Nothing},
        {"/p with a thousand digits that wrap to the pane", {"/p", wrapsToPane}, Expect::Preview},
        {"/p with a thousand zeros and ones", {"/p", Digits(1000, '1', '0')}, Expect::Nothing},
        {"/p with signs and no digits", {"/p", "+-"}, Expect::Nothing},
        {"/p with bytes above ASCII", Bytes("/p \xff\xfe\x80"), Expect::Nothing},
        {"/p with the pane behind a multibyte letter", Bytes("/p\xe3\x81\x82" "1234"), Expect::Nothing},
        {"/s then bytes above ASCII", Bytes("/s\xff\xc0\x80"), Expect::Saver},
        {"a switch of bytes above ASCII", Bytes("\xa1s"), Expect::Configure},
        {"UTF-8 text", Bytes("\xe8\xa8\xad\xe5\xae\x9a"), Expect::Configure},
        {"/a -1", {"/a", "-1"}, Expect::Password},
        {"/a 4294967296", {"/a", "4294967296"}, Expect::Password},
        {"/a with a thousand digits", {"/a", Digits(1000, '7', '3')}, Expect::Password},
        {"/c with a thousand digits", {"/c", Digits(1000, '5', '5')}, Expect::Configure},
        {"a megabyte behind /s", MegabyteTail("/s", 'x'), Expect::Saver},
        {"a megabyte behind /p 1234", MegabyteTail("/p 1234", ' '), Expect::Preview},
        {"a megabyte of digits behind /p", MegabyteTail("/p", '7'), Expect::Nothing},
        {"a megabyte of blanks", MegabyteTail(" ", ' '), Expect::Configure},
        {"a megabyte of bytes", {randomBytes.substr(0, 120 * 1024), randomBytes.substr(120 * 1024, 120 * 1024),
                                 randomBytes.substr(240 * 1024, 120 * 1024), randomBytes.substr(360 * 1024, 120 * 1024),
                                 randomBytes.substr(480 * 1024, 120 * 1024), randomBytes.substr(600 * 1024, 120 * 1024),
                                 randomBytes.substr(720 * 1024, 120 * 1024), randomBytes.substr(840 * 1024, 120 * 1024)},
         Expect::Configure},
    };
    double slowestNothing = 0;
    for (const auto& c : cases) {
        const robust::Outcome run = robust::Run(c.args, {{"JITTERSTRIKE_HEADLESS_NATIVE", kPane},
                                                         {"JITTERSTRIKE_HEADLESS_INPUT", "300 press ESCAPE; 300 gone 1234"}});
        SCOPED_TRACE(std::string(c.name) + "\n" + run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.exitCode, 0);
        const bool window = c.expect == Expect::Preview || c.expect == Expect::Saver;
        EXPECT_EQ(run.Count(" create "), window ? 1 : 0);
        EXPECT_EQ(run.Has("messagebox"), c.expect == Expect::Configure);
        switch (c.expect) {
        case Expect::Nothing:
            slowestNothing = std::max(slowestNothing, run.seconds);
            // Not a moment of virtual time passes either.
            EXPECT_FALSE(run.Has("settimer"));
            break;
        case Expect::Preview:
            EXPECT_TRUE(run.Has("native=1234 rect=0,0,200,150"));
            EXPECT_TRUE(run.Has("300 destroy"));
            break;
        case Expect::Saver:
            EXPECT_TRUE(run.Has("style=0x96000000 exstyle=0x8"));
            EXPECT_TRUE(run.Has("300 destroy"));
            EXPECT_TRUE(run.Has("300 cursor 0"));
            break;
        case Expect::Configure:
        case Expect::Password:
            break;
        }
        // A bound against hanging, far above the moment these take.
        EXPECT_LT(run.seconds, 5.0);
    }
    std::printf("hostile arguments: the slowest start that could not run ended after %.3f s\n", slowestNothing);
}

// The program's own path is not ours to choose either: a double quote or
// a tab in it must not hide the arguments behind it.
TEST(HostileArguments, ProgramPathsDoNotChangeTheMode)
{
    const char* names[] = {"jitter\"strike", "jitter\tstrike", "quote\" -c", "tab\t-c", "\"", "\t", "end\""};
    int made = 0;
    for (const char* name : names) {
        const std::string path = robust::ScratchDir() + "/" + name;
        std::remove(path.c_str());
        ASSERT_EQ(symlink(robust::ProgramPath().c_str(), path.c_str()), 0) << path;
        ++made;
        for (const auto& [args, saver] : {std::pair<std::vector<std::string>, bool>{{"/s"}, true},
                                          std::pair<std::vector<std::string>, bool>{{"/c"}, false}}) {
            robust::Launch launch;
            launch.program = path;
            const robust::Outcome run =
                robust::Reap(robust::Spawn(args, {{"JITTERSTRIKE_HEADLESS_INPUT", "300 press ESCAPE"}}, launch));
            SCOPED_TRACE(std::string("program \"") + name + "\" " + args[0] + "\n" + run.Dump());
            EXPECT_FALSE(run.hung);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.Count(" create "), saver ? 1 : 0);
            EXPECT_EQ(run.Has("messagebox"), !saver);
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(made, 7);
}

} // namespace

#endif
