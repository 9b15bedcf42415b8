// The saver window's message handling, driven message by message on a
// hidden window in both builds (under Wine for Windows).
#include "host/saver_window.h"

#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"

#ifndef _WIN32
#include "platform/backends/headless/headless.h"
#include "platform/gdi/gdi_bridge.h"
#include "platform/user/window_system.h"
#endif

#include "tests/support/call_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two classes share one setup: this one carries the handler under test, the other gives the
// preview its parent pane and shows what default handling does with the same keys.
const char kTestClass[] = "JSSaverWindowTest";
const char kPlainClass[] = "JSPlainParentTest";

// Outlives each test, so a test clears it before the input whose commands it counts.
std::vector<WPARAM> systemCommands;

// GDI objects alive: our GDI's own count, or under Wine what the
// recorder saw made and deleted.
long LiveGdiObjects()
{
#ifndef _WIN32
    return gdi_LiveObjectCount();
#else
    return calllog::LiveObjects();
#endif
}

// A window with the default handling, except that it notes and swallows
// the system commands, so a test sees what the default handling asked for.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND) {
        // The low four bits of a WM_SYSCOMMAND wParam belong to the system, so they are masked off
        // before comparing: 0xF061 becomes 0xF060, which is SC_CLOSE.
        systemCommands.push_back(wParam & 0xFFF0);
        // Stopping here keeps SC_CLOSE from reaching DefWindowProcA, which would turn it into a
        // close.
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A class name can be registered only once per process, and SetUp runs for each test, hence the
// static flag.
void RegisterOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    WNDCLASSEXA saver = {};
    saver.cbSize = sizeof saver;
    saver.lpfnWndProc = SaverWindowProc;
    saver.hInstance = GetModuleHandleA(nullptr);
    saver.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    saver.lpszClassName = kTestClass;
    ASSERT_NE(RegisterClassExA(&saver), 0);
    WNDCLASSEXA plain = saver;
    plain.lpfnWndProc = RecordingProc;
    plain.lpszClassName = kPlainClass;
    ASSERT_NE(RegisterClassExA(&plain), 0);
}

// Dispatches whatever is queued for this thread, so a posted WM_CLOSE takes effect here. Timer,
// paint and quit messages are dropped: a dispatched timer could run a frame, and a leftover quit
// would reach the next test. On Windows a peek does not remove WM_PAINT while a window has an area
// to repaint, so the loop relies on the test windows staying off screen.
void DrainQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_TIMER && message.message != WM_PAINT && message.message != WM_QUIT) {
            DispatchMessageA(&message);
        }
    }
}

// Takes the close request off the queue without dispatching it, so the window survives and the
// next call sees only newer requests. The handler must have run already, which SendMessageA
// ensures.
bool ClosePosted(HWND window)
{
    MSG message;
    return PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
}

class SaverWindow : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterOnce();
        RestartSurfacePool();
        sceneWidth = 64;
        sceneHeight = 48;
        // CreatePreview changes the mode, and a test may change the family, so both are set afresh
        // here. With family 2 a close destroys the window at once.
        runMode = Saver;
        platformFamily = 2;
        DrainQueue();
    }

    void TearDown() override
    {
        // The child goes before its parent. Tests often destroy windows themselves and leave the
        // handles set, hence the IsWindow check.
        for (HWND window : {saver, parent}) {
            if (window != nullptr && IsWindow(window)) {
                DestroyWindow(window);
            }
        }
        DrainQueue();
        RestartSurfacePool();
    }

    // The handler's creation work is finished when CreateWindowExA returns, so globals it depends
    // on must be set before the call. The run mode is left as it is, and a second call replaces
    // the handle that TearDown will destroy.
    HWND CreateSaver()
    {
        saver = CreateWindowExA(0, kTestClass, "test", WS_POPUP, 0, 0, sceneWidth, sceneHeight,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        return saver;
    }

    HWND CreatePreview()
    {
        // Set before the window exists so that creation already happens in preview mode. It stays
        // set until something changes it back.
        runMode = Preview;
        // The pane lacks WS_VISIBLE, so the child stays off screen despite having that style.
        parent = CreateWindowExA(0, kPlainClass, "pane", WS_POPUP, 0, 0, 80, 60, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        saver = CreateWindowExA(0, kTestClass, "test", WS_CHILD | WS_VISIBLE, 0, 0, 80, 60, parent,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
        return saver;
    }

    HWND saver = nullptr;
    HWND parent = nullptr;
};

TEST_F(SaverWindow, CreationMakesSurfaceResetsSceneAndStartsTheFrameTimer)
{
    // The writes to the first enemy and first shot need non-empty tables.
    ASSERT_GT(enemyCount, 0);
    ASSERT_GT(shotCount, 0);
    enemies[0].state = 1;
    shots[0].state = 1;
    POINT cursor;
    GetCursorPos(&cursor);
    // Seven pixels off on both axes, so the equality below holds only if creation stored the
    // position anew.
    savedCursor = POINT{cursor.x + 7, cursor.y + 7};

    ASSERT_NE(CreateSaver(), nullptr);
    EXPECT_EQ(savedCursor.x, cursor.x);
    EXPECT_EQ(savedCursor.y, cursor.y);
    EXPECT_EQ(surfaceCount, 1);
    EXPECT_NE(SurfaceAt(0), nullptr);
    EXPECT_EQ(enemies[0].state, 0);
    EXPECT_EQ(shots[0].state, 0);
    // Detached at creation: there is no context left to hand back.
    EXPECT_EQ(ImmAssociateContext(saver, nullptr), nullptr);
    // KillTimer succeeds only for an existing timer, so it serves as the check that creation
    // started one.
    EXPECT_TRUE(KillTimer(saver, kFrameTimer));
}

TEST_F(SaverWindow, DestructionStopsTheTimerFreesSurfaceAndTablesAndQuitsWithZero)
{
    // Counted before creation, so the final comparison covers just what this window made and
    // released.
    const long objectsBefore = LiveGdiObjects();
#ifndef _WIN32
    const int windowsBefore = ws_LiveWindowCount();
#endif
    ASSERT_NE(CreateSaver(), nullptr);
    ASSERT_TRUE(DestroyWindow(saver));
    EXPECT_FALSE(IsWindow(saver));
    EXPECT_FALSE(KillTimer(saver, kFrameTimer));
    EXPECT_EQ(surfaceCount, 0);
    EXPECT_EQ(surfaceDCs, nullptr);
    EXPECT_EQ(surfaceBitmaps, nullptr);
    EXPECT_EQ(enemyCount, 0);
    EXPECT_EQ(shotCount, 0);
    MSG quit;
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
    EXPECT_EQ(LiveGdiObjects(), objectsBefore);
#ifndef _WIN32
    EXPECT_EQ(ws_LiveWindowCount(), windowsBefore);
#endif
}

struct KeyCase {
    WPARAM key;
    bool closes;
};

// Letters and digits use their character codes as key codes. The generic VK_SHIFT and VK_CONTROL
// keep the saver while VK_LSHIFT and VK_LCONTROL close it, so the handler has to match exact
// codes. The preview and key release tests use only the keys and ignore the second field.
const KeyCase kKeys[] = {
    {'A', false}, {VK_SHIFT, false}, {VK_CONTROL, false}, {VK_LEFT, false}, {VK_UP, false},
    {VK_RIGHT, false}, {VK_DOWN, false},
    {VK_ESCAPE, true}, {VK_SPACE, true}, {VK_RETURN, true}, {'B', true}, {'Z', true}, {'1', true},
    {VK_F1, true}, {VK_F4, true}, {VK_TAB, true}, {VK_LSHIFT, true}, {VK_LCONTROL, true},
    {VK_NUMPAD8, true}, {VK_HOME, true}, {0xFF, true},
};

TEST_F(SaverWindow, GameKeysKeepTheSaverAndEveryOtherKeyAsksToClose)
{
    ASSERT_NE(CreateSaver(), nullptr);
    for (const KeyCase& c : kKeys) {
        EXPECT_EQ(SendMessageA(saver, WM_KEYDOWN, c.key, 1), 0);
        EXPECT_EQ(ClosePosted(saver), c.closes) << "key " << c.key;
        // Asking is all a key does: the window is still there.
        EXPECT_TRUE(IsWindow(saver));
    }
}

TEST_F(SaverWindow, InPreviewNoKeyAndNoButtonAsksToClose)
{
    ASSERT_NE(CreatePreview(), nullptr);
    for (const KeyCase& c : kKeys) {
        SendMessageA(saver, WM_KEYDOWN, c.key, 1);
        EXPECT_FALSE(ClosePosted(saver)) << "key " << c.key;
    }
    for (UINT button : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
        SendMessageA(saver, button, MK_LBUTTON, MAKELPARAM(3, 4));
        EXPECT_FALSE(ClosePosted(saver)) << "button message " << button;
    }
}

TEST_F(SaverWindow, LeftAndRightButtonsAskToCloseTheMiddleOneDoesNot)
{
    ASSERT_NE(CreateSaver(), nullptr);
    const struct {
        UINT message;
        bool closes;
    } cases[] = {{WM_LBUTTONDOWN, true}, {WM_RBUTTONDOWN, true}, {WM_MBUTTONDOWN, false},
                 {WM_LBUTTONUP, false}, {WM_RBUTTONUP, false}, {WM_MBUTTONUP, false}};
    for (const auto& c : cases) {
        SendMessageA(saver, c.message, 0, MAKELPARAM(5, 5));
        // Each request is removed before the next message is tried; left queued, the right
        // button's close would be counted against the middle one.
        EXPECT_EQ(ClosePosted(saver), c.closes) << "button message " << c.message;
    }
}

TEST_F(SaverWindow, EveryKeyReleaseClearsTheCooldownInBothModes)
{
    for (bool preview : {false, true}) {
        ASSERT_NE(preview ? CreatePreview() : CreateSaver(), nullptr);
        for (const KeyCase& c : kKeys) {
            // A negative start value shows that a release stores zero outright rather than
            // counting down towards it.
            fireCooldown = -123456;
            // Bits 31 and 30 mark a key going up that was down before, with a repeat count of 1.
            EXPECT_EQ(SendMessageA(saver, WM_KEYUP, c.key, static_cast<LPARAM>(0xC0000001u)), 0);
            EXPECT_EQ(fireCooldown, 0) << "key " << c.key << (preview ? " in preview" : "");
        }
        EXPECT_FALSE(ClosePosted(saver));
        // Destroying the pane takes its child, the saver, with it.
        DestroyWindow(preview ? parent : saver);
        // Destroying the saver window posts WM_QUIT, which PeekMessageA can return even when
        // filtered for WM_CLOSE. Left queued, it could pass for a close request in the second
        // round.
        DrainQueue();
    }
}

TEST_F(SaverWindow, MouseMovesNeverCloseAndClearTheCooldownOnlyAwayFromTheSavedCursor)
{
    ASSERT_NE(CreateSaver(), nullptr);
    POINT cursor;
    GetCursorPos(&cursor);
    // One pixel on either axis is enough: with the cursor at 100,100 and 101,100 saved, the
    // cooldown goes from 17 to 0.
    const struct {
        POINT saved;
        bool clears;
    } cases[] = {
        {{cursor.x, cursor.y}, false},
        {{cursor.x + 1, cursor.y}, true},
        {{cursor.x, cursor.y - 1}, true},
        {{cursor.x - 40, cursor.y + 40}, true},
    };
    for (const auto& c : cases) {
        // The message below carries this same point, so a handler comparing the message's
        // coordinates with the saved ones would never see a difference and would fail the last
        // three cases.
        savedCursor = c.saved;
        fireCooldown = 17;
        // The message's own coordinates do not count, only the cursor's.
        SendMessageA(saver, WM_MOUSEMOVE, 0, MAKELPARAM(c.saved.x, c.saved.y));
        EXPECT_EQ(fireCooldown, c.clears ? 0 : 17) << "saved " << c.saved.x << "," << c.saved.y;
        EXPECT_FALSE(ClosePosted(saver));
    }
}

#ifndef _WIN32
// Fills a stretch of the stack below the caller with a pattern, so that a
// local the next call leaves unset holds it rather than a lucky zero.
__attribute__((noinline)) void DirtyTheStack()
{
    volatile unsigned char bytes[8192];
    for (unsigned char& byte : const_cast<unsigned char(&)[8192]>(bytes)) {
        byte = 0x5A;
    }
}

// GetCursorPos fails when the pointer cannot be read; the saved cursor and
// the mouse test must not take whatever was in memory then.
TEST_F(SaverWindow, AnUnreadableCursorLeavesNothingUndefined)
{
    if (std::string(ws_CurrentBackend()->name) != "headless") {
        GTEST_SKIP() << "needs the headless backend";
    }
    headless_SetCursorReadable(false);
    savedCursor = POINT{1234, 5678};
    // Kept in a flag and asserted only at the end: a fatal assertion here would return early and
    // leave the cursor unreadable for later tests.
    const bool created = CreateSaver() != nullptr;
    EXPECT_EQ(savedCursor.x, 0);
    EXPECT_EQ(savedCursor.y, 0);
    // An unreadable cursor must count as no movement, whatever is saved. The second point equals
    // what a POINT left unset over the 0x5A fill would hold; the other two differ from it, so
    // comparing such leftovers would clear the cooldown.
    for (const POINT saved : {POINT{0, 0}, POINT{0x5A5A5A5A, 0x5A5A5A5A}, POINT{-1, -1}}) {
        savedCursor = saved;
        fireCooldown = 17;
        DirtyTheStack();
        SendMessageA(saver, WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(fireCooldown, 17) << "saved " << saved.x << "," << saved.y;
    }
    headless_SetCursorReadable(true);
    ASSERT_TRUE(created);
}
#endif

TEST_F(SaverWindow, SystemCommandsAreSwallowed)
{
    ASSERT_NE(CreateSaver(), nullptr);
    for (WPARAM command : {SC_CLOSE, SC_SCREENSAVE, SC_KEYMENU, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
        EXPECT_EQ(SendMessageA(saver, WM_SYSCOMMAND, command, 0), 0);
        // Dispatches anything the command posted; a close would destroy the window here, as the
        // family is 2.
        DrainQueue();
        EXPECT_TRUE(IsWindow(saver)) << "command " << command;
    }
}

// Alt+F4 and F10 reach the default handling as WM_SYSKEYDOWN; the system
// commands it makes of them close a plain window but not the saver.
TEST_F(SaverWindow, AltF4AndF10AreSwallowed)
{
    // Bit 29 says Alt is held and bit 0 is a repeat count of 1. The release value 0xE0000001 adds
    // bits 31 and 30, and 0xC0000001 is a release with Alt no longer held.
    const LPARAM altDown = static_cast<LPARAM>((1u << 29) | 1u);
    const LPARAM altUp = static_cast<LPARAM>(0xE0000001u);
    const LPARAM plainUp = static_cast<LPARAM>(0xC0000001u);

    // The plain window is the control: it proves these keys do produce system commands, so the
    // saver's silence afterwards means something. Keeping it in parent lets TearDown destroy it.
    parent = CreateWindowExA(0, kPlainClass, "plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    systemCommands.clear();
    SendMessageA(parent, WM_SYSKEYDOWN, VK_F4, altDown);
    DrainQueue();
    ASSERT_EQ(systemCommands.size(), 1u);
    EXPECT_EQ(systemCommands[0], static_cast<WPARAM>(SC_CLOSE));
    systemCommands.clear();
    SendMessageA(parent, WM_SYSKEYDOWN, VK_F10, 1);
    // The menu command comes with the release of F10, so both halves of the keystroke are sent.
    SendMessageA(parent, WM_SYSKEYUP, VK_F10, plainUp);
    DrainQueue();
    ASSERT_EQ(systemCommands.size(), 1u);
    EXPECT_EQ(systemCommands[0], static_cast<WPARAM>(SC_KEYMENU));

    ASSERT_NE(CreateSaver(), nullptr);
    SendMessageA(saver, WM_SYSKEYDOWN, VK_MENU, altDown);
    SendMessageA(saver, WM_SYSKEYDOWN, VK_F4, altDown);
    SendMessageA(saver, WM_SYSKEYUP, VK_F4, altUp);
    SendMessageA(saver, WM_SYSKEYUP, VK_MENU, plainUp);
    SendMessageA(saver, WM_SYSKEYDOWN, VK_F10, 1);
    SendMessageA(saver, WM_SYSKEYUP, VK_F10, plainUp);
    // Checked before draining, which would dispatch the request and remove it.
    EXPECT_FALSE(ClosePosted(saver));
    DrainQueue();
    EXPECT_TRUE(IsWindow(saver));
}

TEST_F(SaverWindow, CloseDestroysAtOnceInPreviewAndOnTheNtFamily)
{
    ASSERT_NE(CreatePreview(), nullptr);
    platformFamily = 1; // a preview never asks for the password, whatever the family
    EXPECT_EQ(SendMessageA(saver, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(saver));
    EXPECT_TRUE(IsWindow(parent));
    DrainQueue();

    // CreatePreview left the mode at Preview and CreateSaver does not reset it.
    runMode = Saver;
    platformFamily = 2;
    ASSERT_NE(CreateSaver(), nullptr);
    EXPECT_EQ(SendMessageA(saver, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(saver));
}

TEST_F(SaverWindow, OnlyTimerOneRunsAFrameAndEveryTimerAsksForARepaint)
{
    ASSERT_NE(CreateSaver(), nullptr);
    calllog::Name(saver, "saver");
    // 0x10001 has 1 in its low 16 bits, so a handler that cut the id to a 16-bit word would
    // wrongly run a frame.
    for (WPARAM id : {WPARAM{0}, WPARAM{2}, WPARAM{0x10001}}) {
        // A frame draws random numbers, so an unchanged count shows that none ran.
        const std::int32_t before = randomCallCount;
        calllog::Start();
        EXPECT_EQ(SendMessageA(saver, WM_TIMER, id, 0), 0);
        calllog::Stop();
        EXPECT_EQ(calllog::Entries(), (std::vector<std::string>{"InvalidateRect(saver,null,0)"})) << "timer " << id;
        EXPECT_EQ(randomCallCount, before) << "timer " << id;
    }

    calllog::Start();
    EXPECT_EQ(SendMessageA(saver, WM_TIMER, kFrameTimer, 0), 0);
    calllog::Stop();
    const std::vector<std::string>& calls = calllog::Entries();
    // Also guards front and back below, which need a non-empty log.
    ASSERT_GE(calls.size(), 3u);
    // The frame starts with the spawn draw and the repaint request follows
    // the whole frame, once.
    EXPECT_EQ(calls.front().rfind("RandomBelow(35)=", 0), 0u);
    EXPECT_EQ(calls.back(), "InvalidateRect(saver,null,0)");
    int repaints = 0;
    for (const std::string& call : calls) {
        // Finding the text at position 0 is a prefix test, so a second repaint counts even with
        // other arguments.
        repaints += call.rfind("InvalidateRect(", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(repaints, 1);
}

} // namespace
