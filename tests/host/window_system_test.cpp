// Our window system's Win32 behaviour. The first group runs in both builds,
// so Wine's USER32 checks the same expectations ours must meet; the second
// needs the headless backend.
#include "platform/win32.h"

#ifndef _WIN32
#include "platform/backends/headless/headless.h"
#include "platform/user/window_system.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "host/saver_window.h"
#include "scene/state.h"

#include <cstdlib>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifndef _WIN32
// Whatever the developer's display, these tests use the headless backend.
const bool headlessChosen = setenv("JITTERSTRIKE_BACKEND", "headless", 1) == 0;
#endif

// One logged message. The handle is kept as a plain value, so it can still be compared after its
// window is gone.
struct Seen {
    HWND window;
    UINT message;
};
std::vector<Seen> seen;
// What RecordingProc answers to WM_CREATE: 0 lets the creation go on, -1 makes CreateWindowExA
// fail. SetUp puts it back to 0, so a test that changes it cannot spoil the next one.
LRESULT createResult = 0;

// Logs first and handles afterwards, so a message is in the list even when handling it destroys
// the window. Everything but WM_CREATE goes on to DefWindowProcA, which validates the window on
// WM_PAINT; without that the same paint would be asked for again and again.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Tests compare whole lists for equality, so adding a message here changes what they must
    // expect.
    if (message == WM_NCCREATE || message == WM_CREATE || message == WM_DESTROY || message == WM_NCDESTROY ||
        message == WM_USER || message == WM_PAINT || message == WM_TIMER) {
        seen.push_back(Seen{window, message});
    }
    if (message == WM_CREATE) {
        return createResult;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

const char kClass[] = "JSWindowSystemTest";

// The class stays registered for the life of the process, and registering it a second time would
// fail, hence the static flag. The flag is set before the assertion, so a failed registration is
// reported once and not again in each later test.
void RegisterOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
}

// Empties the thread's queue without waiting. WM_QUIT is taken out but not acted on; left in
// place, it would end the next GetMessageA loop early.
void Drain()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            DispatchMessageA(&message);
        }
    }
}

// The window is 40 by 30 at the origin and stays hidden unless the style has WS_VISIBLE. A style
// with WS_CHILD needs a parent.
HWND Make(DWORD style = WS_POPUP, HWND parent = nullptr, const char* title = "window")
{
    return CreateWindowExA(0, kClass, title, style, 0, 0, 40, 30, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Keeps the order of arrival. As it filters by handle alone, it also works for a window already
// destroyed or one whose creation failed.
std::vector<UINT> MessagesOf(HWND window)
{
    std::vector<UINT> messages;
    for (const Seen& s : seen) {
        if (s.window == window) messages.push_back(s.message);
    }
    return messages;
}

class WindowSystem : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterOnce();
        seen.clear();
        createResult = 0;
        Drain();
    }
    void TearDown() override { Drain(); }
};

TEST_F(WindowSystem, RegisterClassRefusesAWrongSizeAndASecondClassOfTheSameName)
{
    WNDCLASSEXA windowClass = {};
    // One byte short is enough to be refused. The size is then put right, so the second refusal
    // can only come from the name.
    windowClass.cbSize = sizeof windowClass - 1;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "JSWrongSize";
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpszClassName = "jswindowsystemtest"; // names compare without case
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(WindowSystem, CreationSendsNcCreateThenCreateAndMinusOneUndoesIt)
{
    HWND window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    DestroyWindow(window);

    seen.clear();
    // The caller gets only a null handle back, so the refused window's handle has to be read from
    // the log, whose first entry is its WM_NCCREATE.
    createResult = -1;
    EXPECT_EQ(Make(), nullptr);
    ASSERT_FALSE(seen.empty());
    const HWND refused = seen[0].window;
    // A window that never was gets no WM_DESTROY (as Wine shows).
    EXPECT_EQ(MessagesOf(refused), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(refused));
}

TEST_F(WindowSystem, AParentThatIsNotAWindowFailsTheCreation)
{
    HWND gone = Make();
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    // Two kinds of bad parent: a handle that once named a window, and a number made up here.
    for (HWND parent : {gone, reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7654321))}) {
        // Cleared on each round, so the code read below comes from this call and not from the
        // round before.
        SetLastError(0);
        EXPECT_EQ(Make(WS_CHILD | WS_VISIBLE, parent), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
}

TEST_F(WindowSystem, ChildrenGoWithTheirParent)
{
    HWND parent = Make();
    HWND child = Make(WS_CHILD, parent);
    HWND grandchild = Make(WS_CHILD, child);
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    // Drops the creation messages, so that three windows with two messages each give exactly the
    // six entries counted below.
    seen.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    for (HWND window : {parent, child, grandchild}) {
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    }
    // WM_DESTROY reaches the parent first; WM_NCDESTROY reaches it last.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.front().window, parent);
    EXPECT_EQ(seen.front().message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(seen.back().window, parent);
    EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_NCDESTROY));
}

TEST_F(WindowSystem, AStaleHandleFailsEveryCallQuietly)
{
    HWND window = Make();
    ASSERT_TRUE(DestroyWindow(window));
    RECT rect;
    SetLastError(0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
#ifndef _WIN32
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
#endif
    EXPECT_FALSE(GetWindowRect(window, &rect));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(SetTimer(window, 1, 50, nullptr), 0u);
    // ShowWindow returns whether the window was visible before, so FALSE alone would also fit a
    // hidden window; the calls around it show that the handle is dead.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_EQ(GetDC(window), nullptr);
    // A new window never answers to the old handle.
    HWND next = Make();
    EXPECT_NE(next, window);
    EXPECT_FALSE(IsWindow(window));
    DestroyWindow(next);
}

TEST_F(WindowSystem, FindWindowSeesTopLevelWindowsOnly)
{
    HWND parent = Make(WS_POPUP, nullptr, "outer");
    HWND child = Make(WS_CHILD, parent, "inner");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(FindWindowA(kClass, "outer"), parent);
    // The class and title both match a live window here, so only its being a child can keep it
    // from being found.
    EXPECT_EQ(FindWindowA(kClass, "inner"), nullptr);
    EXPECT_EQ(FindWindowA("JSNoSuchClass", "outer"), nullptr);
    DestroyWindow(parent);
    EXPECT_EQ(FindWindowA(kClass, "outer"), nullptr);
}

TEST_F(WindowSystem, PostedMessagesComeFirstThenPaintThenTheTimer)
{
    HWND window = Make(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    // Gets the first paint of the new window over with, so the WM_PAINT expected below comes from
    // InvalidateRect alone.
    UpdateWindow(window);
    // Timer, paint and post are asked for in the reverse of the order expected, so a queue that
    // simply served requests as they came would fail.
    SetTimer(window, 7, 10, nullptr);
    InvalidateRect(window, nullptr, FALSE);
    PostMessageA(window, WM_USER, 0, 0);
    seen.clear();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
        // Checked after the dispatch, so that RecordingProc has logged the tick before the loop
        // ends.
        if (message.message == WM_TIMER && message.hwnd == window) break;
    }
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
    DestroyWindow(window);
}

// On Windows this really waits; otherwise the backend's clock is moved on, and the test takes no
// real time.
void LetTimePass(unsigned ms)
{
#ifdef _WIN32
    Sleep(ms);
#else
    headless_Advance(ms);
#endif
}

// Ten periods pass with nobody asking, and one tick waits. The period is
// long beside the time the loop takes: under Wine the clock is real, and on
// a loaded machine a short period could come round again, legitimately,
// between two of the loop's calls.
TEST_F(WindowSystem, ATimerNeverPilesUp)
{
    HWND window = Make();
    SetTimer(window, 3, 100, nullptr);
    LetTimePass(1000);
    int ticks = 0;
    MSG message;
    // The filter takes this window's ticks only, and they are counted without being dispatched. A
    // timer of 100 ms left for 1000 ms has come due ten times, yet one message is expected.
    while (PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        ++ticks;
    }
    EXPECT_EQ(ticks, 1);
    DestroyWindow(window);
}

// Counts the calls of KillingProc. It kills both timers whichever of them ticks first, so it must
// be called just once.
int procCalls = 0;
void CALLBACK KillingProc(HWND window, UINT, UINT_PTR, DWORD)
{
    ++procCalls;
    KillTimer(window, 1);
    KillTimer(window, 2);
}

TEST_F(WindowSystem, TimersMayBeKilledFromTheirOwnTick)
{
    procCalls = 0; // a repeated run counts afresh
    HWND window = Make();
    SetTimer(window, 1, 10, KillingProc);
    SetTimer(window, 2, 10, KillingProc);
    // Both 10 ms timers are overdue after 50 ms. The first tick dispatched kills them both, and
    // the one still waiting must not be delivered: one call, not two. KillTimer then returns FALSE
    // because neither timer is left.
    LetTimePass(50);
    MSG message;
    while (PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
    EXPECT_EQ(procCalls, 1);
    EXPECT_FALSE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 2));
    DestroyWindow(window);
}

TEST_F(WindowSystem, DefaultHandlingOfCloseDestroys)
{
    HWND window = Make();
    // RecordingProc passes WM_CLOSE on to DefWindowProcA, which destroys the window. A sent
    // message is handled before the call returns, so the result can be checked at once.
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
}

#ifndef _WIN32

// --- the headless backend ------------------------------------------------------

class Headless : public WindowSystem {
protected:
    // The base SetUp goes first because its Drain may still dispatch messages to old windows.
    // After that no window may be alive, or the counts in these tests would start off wrong.
    void SetUp() override
    {
        ASSERT_TRUE(headlessChosen);
        WindowSystem::SetUp();
        ASSERT_EQ(ws_LiveWindowCount(), 0);
        headless_Reset();
    }
};

TEST_F(Headless, KeyStateFollowsKeyMessagesAsTheyAreRetrieved)
{
    HWND window = Make(WS_POPUP | WS_VISIBLE);
    headless_AddInput("10 down A; 20 up A");
    MSG message;
    // The filter leaves other messages in the queue, so the key's state can be looked at between
    // the retrieval of the press and that of the release.
    ASSERT_TRUE(GetMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>('A'));
    // The top bit of the 16-bit result says that the key is down.
    EXPECT_NE(GetKeyState('A') & 0x8000, 0);
    // The release is waiting in the queue but not yet taken.
    headless_Advance(20);
    EXPECT_NE(GetKeyState('A') & 0x8000, 0);
    ASSERT_TRUE(GetMessageA(&message, nullptr, WM_KEYUP, WM_KEYUP));
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
    DestroyWindow(window);
}

TEST_F(Headless, AltWithAKeyAndF10ArriveAsSystemKeys)
{
    HWND window = Make(WS_POPUP | WS_VISIBLE);
    headless_AddInput("10 down ALT; 11 down F4; 12 up F4; 13 up ALT; 20 press F10; 30 press B");
    std::vector<UINT> kinds;
    MSG message;
    // The range from WM_KEYDOWN to WM_SYSKEYUP covers all four kinds expected. Four single events
    // and two presses, each a down and an up, make eight; the size is tested first, so no ninth
    // message is waited for. Nothing is dispatched, so the default handling of Alt+F4 cannot close
    // the window.
    while (kinds.size() < 8 && GetMessageA(&message, nullptr, WM_KEYDOWN, WM_SYSKEYUP)) {
        kinds.push_back(message.message);
        if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) {
            // Bit 29 of lParam is set while Alt is held. F10 is a system key even without Alt, so
            // the check is kept to F4.
            EXPECT_NE(static_cast<std::uint32_t>(message.lParam) & (1u << 29), 0u);
        }
    }
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP, WM_SYSKEYDOWN,
                                        WM_SYSKEYUP, WM_KEYDOWN, WM_KEYUP}));
    DestroyWindow(window);
}

TEST_F(Headless, TheCursorHidesWhileTheCountIsBelowZero)
{
    // The count belongs to no single test, so it is read and not assumed. From 0 it runs -1, -2,
    // -1, 0, and the cursor comes back only with the last step.
    const int start = ws_CursorDisplayCount();
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    EXPECT_FALSE(headless_CursorVisible());
    EXPECT_EQ(ShowCursor(FALSE), start - 2);
    EXPECT_EQ(ShowCursor(TRUE), start - 1);
    EXPECT_FALSE(headless_CursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), start);
    EXPECT_TRUE(headless_CursorVisible());
}

TEST_F(Headless, ScreenMetricsCursorAndTheRunningFlagComeFromTheLayer)
{
    headless_SetScreen(800, 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    ASSERT_TRUE(SetCursorPos(5000, -3));
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 799); // kept on the screen
    EXPECT_EQ(cursor.y, 0);
    // The call counter runs on from earlier use, so only its growth by the two calls below is
    // checked.
    const int calls = ws_SystemParametersCalls();
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0));
    EXPECT_TRUE(ws_ScreenSaverRunning());
    BOOL previous = FALSE;
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0));
    EXPECT_TRUE(previous);
    EXPECT_FALSE(ws_ScreenSaverRunning());
    EXPECT_EQ(ws_SystemParametersCalls(), calls + 2);
}

TEST_F(Headless, MessageBoxTextIsDecodedFromCodePage932)
{
    // The list of boxes may hold earlier ones, so this test's two are found at before and before +
    // 1.
    const std::size_t before = headless_MessageBoxes().size();
    EXPECT_EQ(MessageBoxA(nullptr, "\x82\xBB\x82\xF1\x82\xC8\x82\xE0\x82\xCC\x82\xC8\x82\xA2\x82\xE6" "!!", "\x90\xDD\x92\xE8", MB_OK), IDOK);
    // Each bad byte becomes one question mark and decoding goes on: the x after the second one is
    // kept.
    EXPECT_EQ(MessageBoxA(nullptr, "ok \x82", "\xFF" "x", MB_OK), IDOK); // a lone lead byte, a byte with no character
    ASSERT_EQ(headless_MessageBoxes().size(), before + 2);
    EXPECT_EQ(headless_MessageBoxes()[before].text, "そんなものないよ!!");
    EXPECT_EQ(headless_MessageBoxes()[before].caption, "設定");
    EXPECT_EQ(headless_MessageBoxes()[before + 1].text, "ok ?");
    EXPECT_EQ(headless_MessageBoxes()[before + 1].caption, "?x");
}

TEST_F(Headless, AChildOfAForeignWindowSitsInItAndGoesWithIt)
{
    // The number 4321 is both the native window's id and, cast, its HWND. The pane starts at (100,
    // 50), so a child at (10, 20) in it lies at (110, 70) on the screen.
    headless_AddNative(4321, RECT{100, 50, 300, 200});
    HWND pane = reinterpret_cast<HWND>(static_cast<std::intptr_t>(4321));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(pane, &rect));
    EXPECT_EQ(rect.right - rect.left, 200);
    HWND child = CreateWindowExA(0, kClass, "child", WS_CHILD | WS_VISIBLE, 10, 20, 200, 150, pane, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), pane);
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 70);
    // Mouse input at the child's place reaches it in its own coordinates.
    headless_AddInput("10 move 115 72; 20 gone 4321");
    MSG message;
    ASSERT_TRUE(GetMessageA(&message, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE));
    EXPECT_EQ(message.hwnd, child);
    // 115 - 110 = 5 across and 72 - 70 = 2 down.
    EXPECT_EQ(GET_X_LPARAM(message.lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(message.lParam), 2);
    seen.clear();
    // IsWindow is tested first, so the loop does not wait for another message once the child has
    // gone.
    while (IsWindow(child) && GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    EXPECT_FALSE(IsWindow(child));
    std::vector<UINT> last = MessagesOf(child);
    ASSERT_GE(last.size(), 2u);
    // Other messages, such as a paint, may have been logged before the end; only the last two
    // matter.
    last.erase(last.begin(), last.end() - 2);
    EXPECT_EQ(last, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

// A window larger than any surface gets no pixels, as if the memory were
// not there: its creation fails, and a resize to such a size leaves it
// without pixels until a size that fits comes.
TEST_F(Headless, AWindowLargerThanAnySurfaceGetsNoPixels)
{
    // In bytes, at four a pixel, the first two sizes overflow 32-bit arithmetic, and the second
    // passes even the signed 64-bit range. The third is a single row more than 16384 by 16384,
    // which would be 2^30 bytes.
    const struct {
        int width, height;
    } cases[] = {{99999999, 99999999}, {0x7FFFFFFF, 0x7FFFFFFF}, {16384, 16385}};
    headless_AddNative(4321, RECT{0, 0, 200, 150});
    HWND pane = reinterpret_cast<HWND>(static_cast<std::intptr_t>(4321));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Compared after the refused creation, to show that no half-made window stays in the
        // count.
        const int live = ws_LiveWindowCount();
        SetLastError(0);
        EXPECT_EQ(CreateWindowExA(0, kClass, "huge", WS_POPUP, 0, 0, c.width, c.height, nullptr, nullptr, nullptr,
                                  nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(ws_LiveWindowCount(), live);

        HWND child = CreateWindowExA(0, kClass, "child", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, pane, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        // Script times are absolute and the clock has moved on in earlier rounds, so the time is
        // taken from now. The key press follows the resize at the same moment and serves as a
        // marker: once it is retrieved, the resize has been played, and Drain dispatches what it
        // left behind.
        const std::string at = std::to_string(headless_Now() + 10);
        headless_AddInput((at + " resize 4321 " + std::to_string(c.width) + " " + std::to_string(c.height) + "; " +
                           at + " press B").c_str());
        MSG message;
        ASSERT_TRUE(GetMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN));
        Drain();
        gdi_Pixels pixels = {};
        // The call succeeds even for a window without pixels, so a caller must look at bits and
        // not only at the result.
        ASSERT_TRUE(headless_WindowPixels(child, &pixels));
        EXPECT_EQ(pixels.bits, nullptr);
        EXPECT_EQ(pixels.width, 0);
        headless_AddInput((at + " resize 4321 64 48; " + at + " press B").c_str());
        ASSERT_TRUE(GetMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN));
        Drain();
        ASSERT_TRUE(headless_WindowPixels(child, &pixels));
        EXPECT_NE(pixels.bits, nullptr);
        // The child was made 200 by 150, but now has the pane's new size: it follows its parent.
        EXPECT_EQ(pixels.width, 64);
        EXPECT_EQ(pixels.height, 48);
        DestroyWindow(child);
    }
}

TEST_F(Headless, TheSessionEndsWhenNothingCanHappen)
{
    HWND window = Make(WS_POPUP | WS_VISIBLE);
    headless_AddInput("100 press B");
    MSG message;
    int keys = 0;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // The comparison adds 1 for a key press and 0 for anything else.
        keys += message.message == WM_KEYDOWN;
        DispatchMessageA(&message);
    }
    // The script is used up and no timer runs: every window goes and the loop ends.
    EXPECT_EQ(keys, 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ws_LiveWindowCount(), 0);
}

TEST_F(Headless, ARepaintCopiesSurfaceZeroToTheWindow)
{
    RestartSurfacePool();
    WNDCLASSEXA saverClass = {};
    saverClass.cbSize = sizeof saverClass;
    saverClass.lpfnWndProc = SaverWindowProc;
    saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    saverClass.lpszClassName = "JSRepaintTest";
    // Static, so a repeated run of the test does not register the name again, which would fail.
    static const ATOM registered = RegisterClassExA(&saverClass);
    ASSERT_NE(registered, 0);
    // Set before the window is made, because SaverWindowProc already gets WM_CREATE inside
    // CreateWindowExA.
    sceneWidth = 48;
    sceneHeight = 32;
    runMode = Saver;
    HWND window = CreateWindowExA(0, "JSRepaintTest", "t", WS_POPUP | WS_VISIBLE, 0, 0, 48, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    int presentsBefore = 0;
    // Two frames: the timer, then the repaint it asks for.
    for (int frames = 0; frames < 2 && GetMessageA(&message, nullptr, 0, 0) > 0;) {
        if (message.message == WM_PAINT) {
            // Read before the dispatch and overwritten by the second paint, so the check after the
            // loop is about that last repaint alone.
            presentsBefore = headless_PresentCount(window);
            ++frames;
        }
        DispatchMessageA(&message);
    }
    EXPECT_GT(headless_PresentCount(window), presentsBefore);
    gdi_Pixels shown = {}, surface = {};
    ASSERT_TRUE(headless_WindowPixels(window, &shown));
    ASSERT_TRUE(gdi_BitmapPixels(surfaceBitmaps[0].bitmap, &surface));
    ASSERT_EQ(shown.width, surface.width);
    int differ = 0, distinct = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            // The pitch is in bytes, so it is divided by 4 to step through 32-bit pixels. The mask
            // drops the top byte, which holds no colour.
            const std::uint32_t a = shown.bits[y * shown.pitch / 4 + x] & 0xFFFFFF;
            const std::uint32_t b = surface.bits[y * surface.pitch / 4 + x] & 0xFFFFFF;
            differ += a != b;
            // Counts pixels unlike the top left one. Without it, two equally blank images would
            // pass the comparison above.
            distinct += a != (shown.bits[0] & 0xFFFFFF);
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(distinct, 0); // a frame was drawn, not only the background
    DestroyWindow(window);
    Drain();
    RestartSurfacePool();
}

#endif

} // namespace
