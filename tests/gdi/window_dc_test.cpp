// Window contexts: pixels come from the window system at drawing time and
// every drawing call reports the area it changed.
#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#include "surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gditest;

namespace {

// Plays the part of the window system for window contexts: a vector stands in for one window's
// pixels, and two hooks hand it out and record each reported area. The fixture installs the hooks
// and resets this shared state before each test. The tests then draw through GDI calls and check
// both the buffer and the recorded rectangles.
std::vector<std::uint32_t> windowPixels;
int windowWidth = 0, windowHeight = 0;
std::vector<RECT> drawnAreas;
HWND const ourWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242));

bool Pixels(HWND window, gdi_Pixels* out)
{
    // An emptied vector stands for a window that has no pixels at the moment.
    if (window != ourWindow || windowPixels.empty())
        return false;
    *out = {windowPixels.data(), windowWidth, windowHeight, windowWidth * 4};
    // The last value is the row length in bytes, four per pixel.
    return true;
}

void Drawn(HWND window, const RECT* area)
{
    if (window == ourWindow)
        drawnAreas.push_back(*area);
}

const gdi_WindowHooks hooks = {Pixels, Drawn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class WindowDC : public testing::Test {
protected:
    void SetUp() override
    {
        gdi_SetWindowHooks(&hooks);
        windowWidth = 8;
        windowHeight = 6;
        windowPixels.assign(48, 0);
        drawnAreas.clear();
    }
    void TearDown() override { gdi_SetWindowHooks(nullptr); }
};

void ExpectArea(const RECT& r, int l, int t, int rr, int b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST_F(WindowDC, DrawsIntoTheWindowAndReportsTheArea)
{
    const long before = gdi_LiveObjectCount(OBJ_DC);
    HDC dc = gdi_CreateWindowDC(ourWindow);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_DC));
    EXPECT_EQ(gdi_LiveObjectCount(OBJ_DC), before + 1);

    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, 1, 1, nullptr);
    // Starting at x = 1 in a window 8 wide, the line covers columns 1 to 7, so the exclusive right
    // edge is 8.
    LineTo(dc, 20, 1); // clipped: the area is what changed
    ASSERT_EQ(drawnAreas.size(), 1u);
    ExpectArea(drawnAreas[0], 1, 1, 8, 2);

    Surface source(3, 2);
    source.Fill(0x00ABCDEF);
    // Three columns from x = 6 would end at 9; the window keeps two, giving 6 to 8.
    EXPECT_TRUE(StretchBlt(dc, 6, 4, 3, 2, source.dc, 0, 0, 3, 2, SRCCOPY));
    ASSERT_EQ(drawnAreas.size(), 2u);
    ExpectArea(drawnAreas[1], 6, 4, 8, 6);
    EXPECT_EQ(windowPixels[5 * 8 + 7], 0x00ABCDEFu);
    EXPECT_EQ(windowPixels[1 * 8 + 7], 0xFFFFFFu);

    // Bitmaps go into memory contexts only.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    DeleteObject(bitmap);
    EXPECT_FALSE(DeleteDC(dc)); // given back through the window system
    EXPECT_TRUE(gdi_DeleteWindowDC(dc));
    EXPECT_FALSE(gdi_DeleteWindowDC(dc));
    // The source surface is still alive here, but its memory context does not count as OBJ_DC.
    EXPECT_EQ(gdi_LiveObjectCount(OBJ_DC), before);
}

TEST_F(WindowDC, PixelsAreFetchedAtEachCall)
{
    HDC dc = gdi_CreateWindowDC(ourWindow);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    windowPixels.clear(); // no pixels at the moment: nothing drawn, nothing reported
    MoveToEx(dc, 0, 0, nullptr);
    // The call still succeeds without pixels.
    EXPECT_TRUE(LineTo(dc, 3, 0));
    EXPECT_TRUE(drawnAreas.empty());
    // The window grew: the next call sees the new buffer.
    windowWidth = 16;
    windowHeight = 2;
    windowPixels.assign(32, 0);
    MoveToEx(dc, 10, 1, nullptr);
    // LineTo leaves out its end point, so x = 15 is the last pixel set and 16 the exclusive edge.
    LineTo(dc, 16, 1);
    EXPECT_EQ(windowPixels[1 * 16 + 15], 0xFFFFFFu);
    ASSERT_EQ(drawnAreas.size(), 1u);
    ExpectArea(drawnAreas[0], 10, 1, 16, 2);
    gdi_DeleteWindowDC(dc);
}

} // namespace
#endif
