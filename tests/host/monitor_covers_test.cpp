// The covers over the monitors that the saver window leaves bare, driven on
// a plain window in both builds (under Wine for Windows), and our layer's
// monitors on the headless backend.
#include "host/monitor_covers.h"

#ifndef _WIN32
#include "platform/backends/headless/headless.h"
#include "platform/gdi/gdi_bridge.h"
#include "platform/user/window_system.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kStandInClass[] = "JSCoverStandIn";

std::vector<UINT> standInMessages;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before any handling, so messages from creating, enabling or destroying the window
    // land here too. A test that reads the log has to clear it just before the step it watches.
    standInMessages.push_back(message);
    if (message == WM_CLOSE) {
        return 0; // noted, and the test decides
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterOnce()
{
    // SetUp runs for each test, but a class name can be registered only once per module in a
    // process, and a second RegisterClassExA would fail.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    WNDCLASSEXA standIn = {};
    standIn.cbSize = sizeof standIn;
    standIn.lpfnWndProc = StandInProc;
    standIn.hInstance = GetModuleHandleA(nullptr);
    standIn.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    standIn.lpszClassName = kStandInClass;
    // ASSERT_NE returns from the function on failure, which is why this helper has to return void.
    ASSERT_NE(RegisterClassExA(&standIn), 0);
}

std::string Text(const RECT& rect)
{
    // These are the four edges, not a position and a size: a part 80 high that starts at 80 reads
    // "0,80,100,160".
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

std::vector<std::string> CoverRectsNow()
{
    std::vector<std::string> rects;
    // The covers are numbered from 0 without gaps, and the first null marks the end of the list.
    for (int i = 0; MonitorCoverAt(i) != nullptr; ++i) {
        RECT rect = {};
        EXPECT_TRUE(GetWindowRect(MonitorCoverAt(i), &rect));
        rects.push_back(Text(rect));
    }
    return rects;
}

void Pump()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT is taken out and dropped instead of ending the loop, so the messages behind it
        // are still delivered.
        if (message.message != WM_QUIT) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

TEST(CoverRects, ThePartsOfAMonitorOutsideTheSaver)
{
    // Parts are expected in the order above, below, left, right. The bands above and below take
    // the monitor's full width, and the side parts only the saver's height, so none overlap: for
    // the monitor 0,0,160,120 the band is 0,80,160,120 and the side part 100,0,160,80.
    const RECT saver = {0, 0, 100, 80};
    const struct {
        RECT monitor;
        std::vector<std::string> parts;
    } cases[] = {
        {{0, 0, 100, 80}, {}},                                        // the primary itself
        {{10, 10, 50, 50}, {}},                                       // inside it (a mirror)
        {{100, 0, 180, 60}, {"100,0,180,60"}},                        // beside it, touching
        {{100, -30, 180, 60}, {"100,-30,180,60"}},                    // beside it, higher up
        {{-64, 40, 0, 88}, {"-64,40,0,88"}},                          // left of it
        {{0, 80, 100, 160}, {"0,80,100,160"}},                        // below it
        {{0, 0, 160, 120}, {"0,80,160,120", "100,0,160,80"}},         // a larger primary
        {{-20, -10, 120, 90}, {"-20,-10,120,0", "-20,80,120,90", "-20,0,0,80", "100,0,120,80"}}, // around it
        {{50, 40, 150, 60}, {"100,40,150,60"}},                       // half over it
        {{50, 0, 50, 60}, {}},                                        // no width
    };
    for (const auto& c : cases) {
        // Four is the most there can be, one part for each side of the saver, as in the case where
        // the monitor surrounds it.
        RECT out[4];
        // Only the first count entries are read. A monitor wholly inside the saver, or one without
        // width, gives 0.
        const int count = CoverRects(c.monitor, saver, out);
        std::vector<std::string> parts;
        for (int i = 0; i < count; ++i) {
            parts.push_back(Text(out[i]));
        }
        EXPECT_EQ(parts, c.parts) << "monitor " << Text(c.monitor);
    }
}

// Gives each test an empty message log and no covers, and cleans up whatever windows the test
// leaves behind.
class Covers : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterOnce();
#ifndef _WIN32
        headless_Reset();
#endif
        // Pumped before the log is cleared, so messages left in the queue cannot turn up in the
        // new test's log.
        Pump();
        standInMessages.clear();
    }

    void TearDown() override
    {
        // Runs even when the test has already removed its covers, so UncoverMonitors has to accept
        // having none.
        UncoverMonitors();
        if (standIn != nullptr && IsWindow(standIn)) {
            DestroyWindow(standIn);
        }
        Pump();
    }

    HWND MakeStandIn(int width, int height)
    {
        // A popup has no frame, so width and height are the whole window, placed at the primary
        // monitor's origin. The handle is kept in the fixture for TearDown.
        standIn = CreateWindowExA(WS_EX_TOPMOST, kStandInClass, "stand-in", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        return standIn;
    }

    HWND standIn = nullptr;
};

// Runs in both builds: a window smaller than the primary monitor leaves a
// band below it and a part beside it bare.
TEST_F(Covers, WhatTheSaverLeavesBareIsCoveredBlackAndTopmostByAnotherClass)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(width, 64);
    ASSERT_GT(height, 48);
    ASSERT_NE(MakeStandIn(64, 48), nullptr);
    CoverOtherMonitors(GetModuleHandleA(nullptr), standIn);
    const std::vector<std::string> rects = CoverRectsNow();
    // At least two, not exactly two: on a real desktop further monitors may add covers after
    // these.
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects[0], "0,48," + std::to_string(width) + "," + std::to_string(height));
    EXPECT_EQ(rects[1], "64,0," + std::to_string(width) + ",48");
    HWND cover = MonitorCoverAt(0);
    // FindWindowA returns a single match by stacking order, so which of the covers comes back is
    // left open.
    const HWND found = FindWindowA(kCoverClass, nullptr);
    EXPECT_TRUE(found == MonitorCoverAt(0) || found == MonitorCoverAt(1));
    // That title is the one the real saver window carries, so a search by it must not come upon a
    // cover.
    EXPECT_EQ(FindWindowA(kCoverClass, "kjhkygk"), nullptr);
    // For a popup GetParent gives the owner, so null means that the cover has neither owner nor
    // parent.
    EXPECT_EQ(GetParent(cover), nullptr);
    // The stand-in keeps the keyboard.
    EXPECT_NE(GetForegroundWindow(), cover);
#ifndef _WIN32
    EXPECT_EQ(GetForegroundWindow(), standIn);
#endif
#ifdef _WIN32
    EXPECT_NE(GetWindowLongA(cover, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_NE(GetWindowLongA(cover, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(GetClassLongPtrA(cover, GCLP_HBRBACKGROUND), reinterpret_cast<LONG_PTR>(GetStockObject(BLACK_BRUSH)));
#else
    gdi_Pixels pixels = {};
    ASSERT_TRUE(headless_WindowPixels(cover, &pixels));
    ASSERT_NE(pixels.bits, nullptr);
    const std::uint32_t* row = static_cast<const std::uint32_t*>(pixels.bits);
    // The top byte of the 32-bit pixel is masked off, so only the colour has to be zero.
    EXPECT_EQ(row[0] & 0xFFFFFFu, 0u);
#endif
    UncoverMonitors();
    EXPECT_EQ(MonitorCoverAt(0), nullptr);
    // The handle was saved before, so this shows that the window itself is gone and not merely
    // dropped from the list.
    EXPECT_FALSE(IsWindow(cover));
}

TEST_F(Covers, ALeftOrRightClickOnACoverAsksTheSaverToClose)
{
    ASSERT_NE(MakeStandIn(64, 48), nullptr);
    CoverOtherMonitors(GetModuleHandleA(nullptr), standIn);
    ASSERT_NE(MonitorCoverAt(0), nullptr);
    const struct {
        UINT message;
        bool closes;
    } cases[] = {{WM_LBUTTONDOWN, true}, {WM_RBUTTONDOWN, true}, {WM_MBUTTONDOWN, false},
                 {WM_LBUTTONUP, false}, {WM_MOUSEMOVE, false}};
    for (const auto& c : cases) {
        standInMessages.clear();
        SendMessageA(MonitorCoverAt(0), c.message, 0, MAKELPARAM(3, 3));
        // SendMessageA returns after the cover's procedure has run. A close that was sent would be
        // in the log by now, while a posted one waits for Pump.
        EXPECT_EQ(standInMessages.empty(), true) << "posted, not sent: " << c.message;
        Pump();
        const bool closed = !standInMessages.empty() && standInMessages[0] == WM_CLOSE;
        EXPECT_EQ(closed, c.closes) << "message " << c.message;
    }
    // Keys that reach a cover go to the saver, at once and as they came.
    standInMessages.clear();
    // No Pump comes between these calls and the check, so the keys have to be sent on, not posted.
    // In 0xC0000001 the top two bits mark a key that was down and is now released, with a repeat
    // count of 1.
    SendMessageA(MonitorCoverAt(0), WM_KEYDOWN, 'Q', 1);
    SendMessageA(MonitorCoverAt(0), WM_KEYUP, 'Q', 0xC0000001);
    EXPECT_EQ(standInMessages, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
#ifdef _WIN32
    // A saver window disabled under a modal box takes no click, and so
    // neither does a cover.
    EnableWindow(standIn, FALSE);
    standInMessages.clear();
    SendMessageA(MonitorCoverAt(0), WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3));
    Pump();
    // Other messages may well arrive, so only WM_CLOSE is ruled out.
    for (UINT message : standInMessages) {
        EXPECT_NE(message, static_cast<UINT>(WM_CLOSE));
    }
    EnableWindow(standIn, TRUE);
#endif
    // Nothing closes a cover but the saver's end.
    SendMessageA(MonitorCoverAt(0), WM_CLOSE, 0, 0);
    // Default handling of SC_CLOSE leads to WM_CLOSE, so both ways of closing are tried.
    SendMessageA(MonitorCoverAt(0), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(MonitorCoverAt(0)));
    // MA_NOACTIVATE leaves the activation where it is but still lets the click through, so the
    // button message reaches the cover.
    EXPECT_EQ(SendMessageA(MonitorCoverAt(0), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(MonitorCoverAt(0)), 0),
              MA_NOACTIVATE);
}

TEST_F(Covers, ASaverThatIsGoneTakesItsCoversWithItAtTheNextLook)
{
    ASSERT_NE(MakeStandIn(64, 48), nullptr);
    CoverOtherMonitors(GetModuleHandleA(nullptr), standIn);
    HWND cover = MonitorCoverAt(0);
    ASSERT_NE(cover, nullptr);
    DestroyWindow(standIn);
    // UpdateMonitorCovers is not told which window to look at, so the saver's handle has to be
    // remembered from CoverOtherMonitors.
    UpdateMonitorCovers();
    EXPECT_EQ(MonitorCoverAt(0), nullptr);
    EXPECT_FALSE(IsWindow(cover));
}

#ifndef _WIN32

TEST_F(Covers, EveryOtherMonitorGetsOneAndTheyFollowTheMonitorsWithoutLeaking)
{
    // Both counts are taken before any window of this test exists, and compared at its end after
    // all of them are destroyed.
    const long objectsBefore = gdi_LiveObjectCount();
    const int windowsBefore = ws_LiveWindowCount();
    ASSERT_TRUE(headless_SetMonitors("640x480+0+0;320x240+640+0;200x100-200+380"));
    // The change is announced when the queue is next looked at, so it is pumped through before the
    // windows are made.
    Pump();
    ASSERT_NE(MakeStandIn(640, 480), nullptr);
    CoverOtherMonitors(GetModuleHandleA(nullptr), standIn);
    EXPECT_EQ(CoverRectsNow(), (std::vector<std::string>{"640,0,960,240", "-200,380,0,480"}));
    HWND kept = MonitorCoverAt(0);
    // The third goes and a fourth comes: the stand-in's WM_DISPLAYCHANGE
    // reaches no cover code, so the host's hook is called as the saver's does.
    ASSERT_TRUE(headless_SetMonitors("640x480+0+0;320x240+640+0;800x600+0+480"));
    Pump();
    UpdateMonitorCovers();
    EXPECT_EQ(CoverRectsNow(), (std::vector<std::string>{"640,0,960,240", "0,480,800,1080"}));
    // A cover whose monitor did not change keeps its window and is not made anew.
    EXPECT_EQ(MonitorCoverAt(0), kept);
    // Back to one monitor: no covers.
    ASSERT_TRUE(headless_SetMonitors("640x480+0+0"));
    Pump();
    UpdateMonitorCovers();
    EXPECT_EQ(MonitorCoverAt(0), nullptr);
    UncoverMonitors();
    // Destroyed here and not left to TearDown, because the live counts are compared before
    // TearDown runs.
    DestroyWindow(standIn);
    Pump();
    EXPECT_EQ(gdi_LiveObjectCount(), objectsBefore);
    EXPECT_EQ(ws_LiveWindowCount(), windowsBefore);
}

TEST_F(Covers, AClickOnACoverGoesToTheCoverNotTheSaver)
{
    ASSERT_TRUE(headless_SetMonitors("640x480+0+0;320x240+640+0"));
    Pump();
    ASSERT_NE(MakeStandIn(640, 480), nullptr);
    CoverOtherMonitors(GetModuleHandleA(nullptr), standIn);
    // The point 700,100 lies on the second monitor, which spans 640 to 960 across and 0 to 240
    // down.
    ASSERT_TRUE(headless_AddInput("0 move 700 100; 0 click left"));
    // Queued input becomes messages only while Pump runs, so clearing the log here loses nothing
    // of the click.
    standInMessages.clear();
    Pump();
    ASSERT_FALSE(standInMessages.empty());
    EXPECT_EQ(standInMessages[0], static_cast<UINT>(WM_CLOSE));
    for (UINT message : standInMessages) {
        EXPECT_NE(message, static_cast<UINT>(WM_LBUTTONDOWN));
    }
}

BOOL CALLBACK Collect(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data)
{
    auto* seen = reinterpret_cast<std::vector<std::pair<HMONITOR, std::string>>*>(data);
    // The enumerations that use this callback pass no device context, so none may come back.
    EXPECT_EQ(dc, nullptr);
    seen->push_back({monitor, Text(*rect)});
    return TRUE;
}

BOOL CALLBACK StopAtFirst(HMONITOR, HDC, LPRECT, LPARAM data)
{
    ++*reinterpret_cast<int*>(data);
    // FALSE ends the enumeration and also makes EnumDisplayMonitors itself return FALSE.
    return FALSE;
}

class Monitors : public testing::Test {
protected:
    void SetUp() override
    {
        headless_Reset();
        Pump();
    }
};

TEST_F(Monitors, EnumeratedPrimaryFirstWithInfoAndCheckedHandles)
{
    ASSERT_TRUE(headless_SetMonitors("800x600+100+50;1024x768+900+0;640x480-540+170"));
    std::vector<std::pair<HMONITOR, std::string>> seen;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), 3u);
    // Positions count from the primary, which lies at the origin.
    EXPECT_EQ(seen[0].second, "0,0,800,600");
    // The layout puts the primary at 100,50, and that is taken off every position: 900-100 is 800
    // and 0-50 is -50, so the second monitor ends at 1824,718. The third starts at -540-100, which
    // is -640, and 170-50, which is 120.
    EXPECT_EQ(seen[1].second, "800,-50,1824,718");
    EXPECT_EQ(seen[2].second, "-640,120,0,600");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -640);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -50);
    // The virtual screen is the box around all monitors: from -640 to 1824 is 2464 across, and
    // from -50 to 718 is 768 down.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2464);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 768);

    MONITORINFOEXA info = {};
    // The size tells the function which of the two structures it was given; only the larger one
    // has room for the device name.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(seen[0].first, &info));
    EXPECT_EQ(Text(info.rcMonitor), "0,0,800,600");
    EXPECT_EQ(Text(info.rcWork), "0,0,800,600");
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
    EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY1");
    MONITORINFO plain = {};
    plain.cbSize = sizeof plain;
    ASSERT_TRUE(GetMonitorInfoA(seen[2].first, &plain));
    EXPECT_EQ(Text(plain.rcMonitor), "-640,120,0,600");
    EXPECT_EQ(plain.dwFlags, 0u);
    // A size that is neither structure's, and handles that are no monitor.
    plain.cbSize = sizeof plain + 1;
    EXPECT_FALSE(GetMonitorInfoA(seen[0].first, &plain));
    plain.cbSize = sizeof plain;
    EXPECT_FALSE(GetMonitorInfoA(nullptr, &plain));
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(0x1234), &plain));
    EXPECT_FALSE(GetMonitorInfoA(seen[0].first, nullptr));

    // A monitor that stays keeps its handle; one that went is no monitor.
    ASSERT_TRUE(headless_SetMonitors("800x600+100+50;1024x768+900+0"));
    std::vector<std::pair<HMONITOR, std::string>> after;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&after)));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].first, seen[0].first);
    EXPECT_EQ(after[1].first, seen[1].first);
    // This call has to come directly before GetLastError, since another call could replace the
    // error code.
    EXPECT_FALSE(GetMonitorInfoA(seen[2].first, &plain));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MONITOR_HANDLE));
}

TEST_F(Monitors, EnumerationClipsStopsAndRefusesWhatItCannotDo)
{
    ASSERT_TRUE(headless_SetMonitors("800x600+0+0;400x300+800+0"));
    std::vector<std::pair<HMONITOR, std::string>> seen;
    const RECT clip = {700, 100, 900, 200};
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &clip, Collect, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), 2u);
    // The callback gets the monitor's overlap with the clip, not the whole monitor: 700 to 900 is
    // split at the border at 800.
    EXPECT_EQ(seen[0].second, "700,100,800,200");
    EXPECT_EQ(seen[1].second, "800,100,900,200");
    const RECT onlySecond = {850, 10, 860, 20};
    seen.clear();
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, &onlySecond, Collect, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), 1u);
    int calls = 0;
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, StopAtFirst, reinterpret_cast<LPARAM>(&calls)));
    // There are two monitors, so a count of 1 shows that the FALSE was obeyed.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(EnumDisplayMonitors(screen, nullptr, StopAtFirst, reinterpret_cast<LPARAM>(&calls)));
    ReleaseDC(nullptr, screen);

    MONITORINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{900, 50}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(Text(info.rcMonitor), "800,0,1200,300");
    EXPECT_EQ(MonitorFromPoint(POINT{1000, 400}, MONITOR_DEFAULTTONULL), nullptr);
    // From 1000,400 the second monitor is about 100 away, its bottom being at 300, and the primary
    // about 200, its right edge being at 800. The second is the nearest.
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{1000, 400}, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(Text(info.rcMonitor), "800,0,1200,300");
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{1000, 400}, MONITOR_DEFAULTTOPRIMARY), &info));
    EXPECT_EQ(Text(info.rcMonitor), "0,0,800,600");
    // Sizes and places that do not fit in an int, and what follows a monitor, are refused.
    for (const char* bad : {"0x10+0+0", "", "4294967936x480+0+0", "640x480+4294967296+0", "640x480+0+0x"}) {
        SCOPED_TRACE(bad);
        // 4294967936 is 2^32 + 640 and 4294967296 is 2^32, so a parser that kept only 32 bits
        // would read them as 640 and 0 and accept them.
        EXPECT_FALSE(headless_SetMonitors(bad));
    }
    // A refused layout leaves the former one in place.
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
}

std::vector<std::pair<HWND, LPARAM>> displayChanges;

LRESULT CALLBACK DisplayChangeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DISPLAYCHANGE) {
        EXPECT_EQ(wParam, 32u);
        // The window is stored beside the size, so the test can tell who was told and in which
        // order.
        displayChanges.push_back({window, lParam});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Monitors, AChangeIsSentToEveryTopLevelWindowHiddenOnesTooNotToChildren)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        WNDCLASSEXA watcher = {};
        watcher.cbSize = sizeof watcher;
        watcher.lpfnWndProc = DisplayChangeProc;
        watcher.hInstance = GetModuleHandleA(nullptr);
        watcher.lpszClassName = "JSDisplayChangeWatcher";
        ASSERT_NE(RegisterClassExA(&watcher), 0);
    }
    HWND shown = CreateWindowExA(0, "JSDisplayChangeWatcher", "a", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    HWND hidden = CreateWindowExA(0, "JSDisplayChangeWatcher", "b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    // A child of the first window, with the same procedure, so a message to it would show up as a
    // third entry.
    HWND child = CreateWindowExA(0, "JSDisplayChangeWatcher", "c", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, shown, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    displayChanges.clear();
    ASSERT_TRUE(headless_SetMonitors("320x200+0+0;100x100+320+0"));
    EXPECT_TRUE(displayChanges.empty()); // told when the queue is next looked at
    Pump();
    ASSERT_EQ(displayChanges.size(), 2u);
    EXPECT_EQ(displayChanges[0].first, shown);
    EXPECT_EQ(displayChanges[1].first, hidden);
    // The size is that of the new primary alone, width in the low word, not the 420 across that
    // both monitors span.
    EXPECT_EQ(displayChanges[0].second, MAKELPARAM(320, 200));
    // The child is destroyed along with its parent.
    DestroyWindow(shown);
    DestroyWindow(hidden);
}

#endif

} // namespace
