// A close request on the saver window with the password check in the
// loop: stand-in providers in our module loader, natively only.
#ifndef _WIN32

#include "host/password.h"
#include "host/saver_window.h"
#include "host/winmain.h"
#include "platform/backends/headless/headless.h"
#include "platform/system/kernel_control.h"
#include "platform/system/system_testing.h"
#include "platform/user/window_system.h"
#include "scene/random.h"
#include "scene/state.h"
#include "tests/password/registry_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kCloseTestClass[] = "JSPasswordCloseTest";
const std::string systemCpl = SYS_SYSTEM_DIRECTORY "\\PASSWORD.CPL";

struct Asked {
    HWND owner;
    int cursorCount;
    POINT cursor;
    std::int32_t randomCalls;
};
std::vector<Asked> asked;
std::vector<BOOL> answers;  // one per call; 1 once they run out

BOOL WINAPI StandInVerify(HWND owner)
{
    Asked a{owner, ws_CursorDisplayCount(), {}, randomCallCount};
    GetCursorPos(&a.cursor);
    asked.push_back(a);
    return asked.size() <= answers.size() ? answers[asked.size() - 1] : TRUE;
}

class PasswordClose : public testing::Test {
protected:
    void SetUp() override
    {
        headless_Reset();
        headless_SetScreen(320, 240);
        headless_SetCursor(100, 80);
        regscript::Begin();
        sys_ResetModules();
        sys_ResetCallCounts();
        asked.clear();
        answers.clear();
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA saver = {};
            saver.cbSize = sizeof saver;
            saver.lpfnWndProc = SaverWindowProc;
            saver.lpszClassName = kCloseTestClass;
            ASSERT_NE(RegisterClassExA(&saver), 0);
            registered = true;
        }
        sceneWidth = 64;
        sceneHeight = 48;
        runMode = Saver;
        platformFamily = 1;
        baseCount = ws_CursorDisplayCount();
    }

    void TearDown() override
    {
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        int now = ws_CursorDisplayCount();
        while (now < baseCount) {
            now = ShowCursor(TRUE);
        }
        while (now > baseCount) {
            now = ShowCursor(FALSE);
        }
        kernel_ResetPlatformId();
        sys_ResetModules();
        regscript::End();
    }

    void ProtectionOn()
    {
        ASSERT_TRUE(regscript::Set("Control Panel\\desktop", "ScreenSaveUsePassword", REG_DWORD, {1, 0, 0, 0}));
    }
    void InstallCheck() { sys_RegisterModule(systemCpl.c_str(), {{"VerifyScreenSavePwd", sys_Proc(StandInVerify)}}); }

    // As WinMain does in saver mode: the cursor goes before the window comes.
    HWND CreateSaver()
    {
        ShowCursor(FALSE);
        window = CreateWindowExA(0, kCloseTestClass, "test", WS_POPUP | WS_VISIBLE, 0, 0, sceneWidth,
                                 sceneHeight, nullptr, nullptr, nullptr, nullptr);
        return window;
    }

    // Runs the queue until the frame timer has ticked `frames` times.
    void RunFrames(int frames)
    {
        MSG message;
        int seen = 0;
        for (int guard = 0; seen < frames && guard < 1000 && GetMessageA(&message, nullptr, 0, 0) > 0; ++guard) {
            if (message.message == WM_TIMER && message.hwnd == window && message.wParam == kFrameTimer) {
                ++seen;
            }
            DispatchMessageA(&message);
        }
        EXPECT_EQ(seen, frames);
    }

    HWND window = nullptr;
    int baseCount = 0;
};

TEST_F(PasswordClose, ARefusalKeepsTheSaverRunningHiddenAndBackAtTheSavedCursor)
{
    ProtectionOn();
    InstallCheck();
    answers = {FALSE, TRUE};
    ASSERT_NE(CreateSaver(), nullptr);
    ASSERT_EQ(savedCursor.x, 100);
    ASSERT_EQ(savedCursor.y, 80);
    SetCursorPos(250, 190);  // the user moved the mouse, then pressed a key

    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner, window);
    EXPECT_EQ(asked[0].cursorCount, baseCount);  // shown while asking
    EXPECT_EQ(asked[0].cursor.x, 250);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(ws_CursorDisplayCount(), baseCount - 1);
    EXPECT_FALSE(headless_CursorVisible());
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 100);
    EXPECT_EQ(cursor.y, 80);

    // The scene goes on.
    const std::int32_t before = randomCallCount;
    RunFrames(3);
    EXPECT_GT(randomCallCount, before);

    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].cursorCount, baseCount);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ws_CursorDisplayCount(), baseCount);  // shown when the window goes
}

TEST_F(PasswordClose, OnlyThe95FamilyInSaverModeAsks)
{
    const struct {
        const char* what;
        int family;
        RunMode mode;
        bool protection;
        bool provider;
        bool asks;
        bool stays;  // the provider refuses
    } cases[] = {
        {"95 saver", 1, Saver, true, true, true, true},
        {"95 saver, protection off", 1, Saver, false, true, false, false},
        {"95 saver, no provider", 1, Saver, true, false, false, false},
        {"NT saver", 2, Saver, true, true, false, false},
        {"95 preview", 1, Preview, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        regscript::End();
        regscript::Begin();
        sys_ResetModules();
        sys_ResetCallCounts();
        asked.clear();
        answers = {FALSE};
        platformFamily = c.family;
        runMode = c.mode;
        if (c.protection) {
            ProtectionOn();
        }
        if (c.provider) {
            InstallCheck();
        }
        ASSERT_NE(CreateSaver(), nullptr);
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(IsWindow(window) != FALSE, c.stays);
        const sys_CallCounts counts = sys_GetCallCounts();
        const bool checks = c.family == 1 && c.mode == Saver;
        // Neither the registry nor a provider is touched where no check applies.
        EXPECT_EQ(counts.regOpen, checks ? 1 : 0);
        EXPECT_EQ(counts.loadLibrary, checks && c.protection ? 1 : 0);
        EXPECT_EQ(counts.freeLibrary, counts.loadLibrary != 0 && c.provider ? 1 : 0);
        // Hidden when it stays; shown when the check closed it; untouched otherwise.
        EXPECT_EQ(ws_CursorDisplayCount(), baseCount - (c.stays || !checks ? 1 : 0));
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        ShowCursor(TRUE);
        if (checks && !c.stays) {
            ShowCursor(FALSE);
        }
        ASSERT_EQ(ws_CursorDisplayCount(), baseCount);
    }
}

TEST_F(PasswordClose, TheWholeSaverOnThe95Family)
{
    // WinMain in this process, reading the 95 family from our kernel; the
    // input plays in virtual time.
    kernel_SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    ProtectionOn();
    InstallCheck();
    answers = {FALSE, TRUE};
    ASSERT_TRUE(headless_AddInput("500 move 200 150; 600 press X; 2000 press ESCAPE"));
    headless_SetEnd(20000);
    char tail[] = "/s";
    EXPECT_EQ(WinMain(nullptr, nullptr, tail, SW_SHOWDEFAULT), 0);
    UnregisterClassA(kSaverClass, nullptr);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].cursor.x, 200);
    EXPECT_EQ(asked[1].cursor.x, 100);  // put back after the refusal
    EXPECT_EQ(asked[1].cursor.y, 80);
    EXPECT_EQ(asked[0].cursorCount, baseCount);
    EXPECT_EQ(asked[1].cursorCount, baseCount);  // so it was hidden again in between
    EXPECT_GT(asked[1].randomCalls, asked[0].randomCalls + 30);  // about 40 frames ran
    EXPECT_LT(headless_Now(), 20000u);  // the acceptance ended it, not the time limit
    // The check showed the cursor before the window went, and WinMain shows
    // it once more on the way out.
    EXPECT_EQ(ws_CursorDisplayCount(), baseCount + 1);
    EXPECT_EQ(sys_ModuleReferences(systemCpl.c_str()), 0);
}

} // namespace

#endif
