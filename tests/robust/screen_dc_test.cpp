// GetDC(NULL) is the screen's context: memory contexts and bitmaps made from
// it are like the display's (32 bits per pixel), and it goes back with
// ReleaseDC(NULL, dc). The same expectations hold under Wine.
#include "platform/win32.h"

#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#endif

#include <gtest/gtest.h>

namespace {

TEST(ScreenContext, IsLikeTheDisplayAndGoesBack)
{
#ifndef _WIN32
    const long objectsBefore = gdi_LiveObjectCount();
#endif
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);

    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 8);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 8);

    // A frame drawn into a surface made from it lands in the surface.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_NE(previous, nullptr);
    SelectObject(memory, GetStockObject(WHITE_BRUSH));
    SelectObject(memory, GetStockObject(NULL_PEN));
    Rectangle(memory, 0, 0, 17, 9);
    EXPECT_EQ(GetPixel(memory, 3, 3) & 0xFFFFFF, 0xFFFFFFu);

    // Drawing into the screen context itself is harmless.
    MoveToEx(screen, 0, 0, nullptr);
    LineTo(screen, 5, 5);

    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // Two at once are two contexts, each given back once.
    HDC first = GetDC(nullptr);
    HDC second = GetDC(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
    EXPECT_EQ(ReleaseDC(nullptr, first), 1);
#ifndef _WIN32
    // Ours are checked: a context given back twice, or one that is not the
    // screen's, is refused (Wine accepts both, so only our layer is held to it).
    EXPECT_EQ(ReleaseDC(nullptr, first), 0);
    EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
    EXPECT_EQ(gdi_LiveObjectCount(), objectsBefore);
#endif
}

} // namespace
