// The command line: the tail rule, the switches and the number reader.
#include "host/command_line.h"

#include "tests/support/call_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

HWND Handle(std::intptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

struct TailCase {
    const char* line;
    const char* tail;
};

TEST(CommandLineTail, DropsTheProgramNameAndTheBlanksAroundIt)
{
    const TailCase cases[] = {
        {"", ""},
        {"saver.scr", ""},
        {"saver.scr /s", "/s"},
        {"  \t saver.scr \t /p 1234", "/p 1234"},
        {"\"C:\\Program Files\\saver.scr\" /s", "/s"},
        {"\"C:\\dir with blanks\\saver.scr\"/c", "/c"},         // the closing quote ends the name
        {"\"saver.scr\tx\" /s", "x\" /s"},                       // a tab ends a quoted name too
        {"\"unclosed name /s", ""},                              // no closing quote: all of it is the name
        {"saver.scr\t/a 5678 ", "/a 5678 "},                     // blanks at the end stay
        {"saver.scr  /p  1234", "/p  1234"},
    };
    for (const TailCase& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(CommandLineTail(line.data()), c.tail) << "line: " << c.line;
    }
}

struct ModeCase {
    const char* tail;
    RunMode mode;
    std::intptr_t host; // -99: the foreground window
};
constexpr std::intptr_t kForeground = -99;

TEST(ParseCommandLine, SwitchesGiveTheModeAndTheHostWindow)
{
    const ModeCase cases[] = {
        {"", Configure, 0},
        {"/c", Configure, 0},
        {"-c", Configure, 0},
        {"/c:1234", Configure, 0},
        {"/x", Configure, 0},
        {"c", Configure, 0},
        {"/", Configure, 0},
        {"/S", Saver, 0},
        {"-s", Saver, 0},
        {"/scr", Saver, 0},
        {"-S 1234", Saver, 0},
        {"/p 1234", Preview, 1234},
        {"/p:1234", Preview, 1234},
        {"-P 1234", Preview, 1234},
        {"/p1234", Preview, 234},          // index 2 is passed over
        {"/p", Preview, 0},                // nothing at index 3
        {"/p ", Preview, 0},
        {"/p \t 42x", Preview, 42},
        {"/p +17", Preview, 17},
        {"/p -5", Preview, -5},
        {"/p - 5", Preview, 0},
        {"/p 4294967295", Preview, -1},   // wraps modulo 2^32, then widens with its sign
        {"/p 4294967296", Preview, 0},
        {"/p 2147483648", Preview, static_cast<std::intptr_t>(INT32_MIN)},
        {"/p 99999999999999999999", Preview, static_cast<std::int32_t>(static_cast<std::uint32_t>(1661992959u))},
        {"/a 5678", ChangePassword, 5678},
        {"/A:5678", ChangePassword, 5678},
        {"/a 0", ChangePassword, kForeground},
        {"/a x", ChangePassword, kForeground},
        {"/a ", ChangePassword, kForeground},
        {"/a", ChangePassword, kForeground},
    };
    const HWND foreground = GetForegroundWindow();
    for (const ModeCase& c : cases) {
        HWND host = Handle(777);
        EXPECT_EQ(ParseCommandLine(&host, c.tail), c.mode) << "tail: \"" << c.tail << "\"";
        EXPECT_EQ(host, c.host == kForeground ? foreground : Handle(c.host)) << "tail: \"" << c.tail << "\"";
    }
}

TEST(ReadHostWindow, StopsAtTheEndOfShortTails)
{
    // Each tail is copied into a buffer exactly its size, so a read past the
    // end is caught by the address sanitizer.
    for (const char* text : {"", "/", "/p", "/p7"}) {
        const std::string tail = text;
        char* exact = new char[tail.size() + 1];
        tail.copy(exact, tail.size());
        exact[tail.size()] = '\0';
        EXPECT_EQ(ReadHostWindow(exact), nullptr) << "tail: \"" << text << "\"";
        delete[] exact;
    }
}

TEST(DetectPlatform, NtIsTwoAndEveryOtherPlatformIdIsOne)
{
    const struct {
        DWORD platformId;
        int family;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 2}, {VER_PLATFORM_WIN32_WINDOWS, 1}, {0, 1}, {3, 1}, {0xFFFFFFFFu, 1},
    };
    for (const auto& c : cases) {
        calllog::AnswerVersion(true, c.platformId);
        EXPECT_EQ(DetectPlatform(), c.family) << "platform id " << c.platformId;
        // The short form of the version record, by its size.
        EXPECT_EQ(calllog::VersionSizeAsked(), 148u);
    }
    calllog::AnswerVersion(false, 0);
    // And the platform's own answer is read: Windows and Wine are NT.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(DetectPlatform(), version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 2 : 1);
}

TEST(StartupShowCommand, IsTheStartupShowValueOnlyWhenItsFlagIsSet)
{
    const struct {
        DWORD flags;
        WORD show;
        int expected;
    } cases[] = {
        {STARTF_USESHOWWINDOW, SW_HIDE, SW_HIDE},
        {STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
        {STARTF_USESHOWWINDOW | 0x100, SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED},
        {STARTF_USESHOWWINDOW, 0x1234, 0x1234},
        {0, SW_SHOWMAXIMIZED, SW_SHOWDEFAULT},
        {0x100, SW_HIDE, SW_SHOWDEFAULT},
        {0, 0, 10},
    };
    for (const auto& c : cases) {
        calllog::AnswerStartup(true, c.flags, c.show);
        EXPECT_EQ(StartupShowCommand(), c.expected) << "flags " << c.flags << " show " << c.show;
    }
    calllog::AnswerStartup(false, 0, 0);
}

} // namespace
