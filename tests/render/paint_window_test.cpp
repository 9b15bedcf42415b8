/*
 * Checks PaintWindow by reading pixels back from a test window. OpenWindow must come first: it
 * blackens the client area, so a pixel that is still black afterwards was not painted. A test then
 * sets up a scene, calls PaintWindow and compares through WindowPixel.
 */
#include "render/surface.h"

#include "tests/render/surface_fixture.h"

#include <gtest/gtest.h>

namespace {

class PaintWindowTest : public testscene::SceneFixture {
protected:
    void TearDown() override
    {
        // Still null if the test never got as far as opening a window.
        if (window != nullptr) {
            DestroyWindow(window);
        }
        SceneFixture::TearDown();
    }

    // A shown window whose client area starts out black.
    void OpenWindow(int width, int height)
    {
        window = testscene::MakeTestWindow(width, height, true);
        ASSERT_NE(window, nullptr);
        HDC dc = GetDC(window);
        // Rectangle outlines with the pen and fills with the brush, so both must be black to leave
        // no odd border.
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Rectangle(dc, 0, 0, width, height);
        ReleaseDC(window, dc);
    }

    COLORREF WindowPixel(int x, int y) const
    {
        HDC dc = GetDC(window);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return c;
    }

    HWND window = nullptr;
};

TEST_F(PaintWindowTest, CopiesTheSceneOneToOneToTheTopLeft)
{
    OpenWindow(80, 60);
    HDC surface = MakeScene(48, 32);
    ASSERT_NE(surface, nullptr);
    SelectObject(surface, GetStockObject(WHITE_PEN));
    SelectObject(surface, GetStockObject(WHITE_BRUSH));
    Rectangle(surface, 0, 0, 48, 32);
    struct Mark {
        int x, y;
        COLORREF colour;
    };
    // Four corners of the 48 x 32 scene, where the last column is 47 and the last row 31, plus one
    // inner point; distinct colours expose a flip or shift.
    const Mark marks[] = {
        {0, 0, RGB(255, 0, 0)},
        {47, 0, RGB(0, 255, 0)},
        {0, 31, RGB(0, 0, 255)},
        {47, 31, RGB(255, 255, 0)},
        {20, 10, RGB(0, 255, 255)},
    };
    for (const Mark& m : marks) {
        SetPixel(surface, m.x, m.y, m.colour);
    }

    PaintWindow(window);

    for (const Mark& m : marks) {
        EXPECT_EQ(WindowPixel(m.x, m.y), m.colour) << m.x << ", " << m.y;
    }
    // Direct neighbours of two marks stay white, which a stretched copy would break.
    EXPECT_EQ(WindowPixel(21, 10), RGB(255, 255, 255));
    EXPECT_EQ(WindowPixel(46, 30), RGB(255, 255, 255));
    // Nothing beyond the scene's size is touched.
    EXPECT_EQ(WindowPixel(48, 10), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(10, 32), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(79, 59), RGB(0, 0, 0));
}

TEST_F(PaintWindowTest, WithoutSurfaceOrSceneNothingIsCopied)
{
    OpenWindow(40, 30);
    // No surface at all.
    sceneWidth = 40;
    // The size is set by hand without MakeScene, so only the surface is missing.
    sceneHeight = 30;
    PaintWindow(window);
    EXPECT_EQ(WindowPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(39, 29), RGB(0, 0, 0));

    // The preview's 0 x 0 scene copies an empty rectangle.
    HDC surface = MakeScene(0, 0);
    ASSERT_NE(surface, nullptr);
    PaintWindow(window);
    EXPECT_EQ(WindowPixel(0, 0), RGB(0, 0, 0));
}

} // namespace
