// The count of live GDI objects that the leak checks of these tests read:
// it must see a pen that is made and not deleted, in both builds.
#include "tests/render/surface_fixture.h"
#include "tests/support/call_log.h"

#include <gtest/gtest.h>

namespace {

using ObjectCount = testscene::SceneFixture;

TEST_F(ObjectCount, SeesWhatIsMadeAndNotDeleted)
{
    HDC dc = MakeScene(8, 8);
    ASSERT_NE(dc, nullptr);
    const long before = testscene::LiveGdiObjects();
    const long recorded = calllog::LiveObjects();

    HPEN pen = CreatePen(PS_SOLID, 0, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(testscene::LiveGdiObjects(), before + 2);
    EXPECT_EQ(calllog::LiveObjects(), recorded + 2);

    // A pen deleted while selected lives on until it is selected out.
    HGDIOBJ stock = SelectObject(dc, pen);
    DeleteObject(pen);
    EXPECT_EQ(calllog::LiveObjects(), recorded + 2);
    SelectObject(dc, stock);
    EXPECT_EQ(calllog::LiveObjects(), recorded + 1);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(calllog::LiveObjects(), recorded);
    EXPECT_EQ(testscene::LiveGdiObjects(), before);

    // Stock objects are never counted, deleted or not.
    DeleteObject(GetStockObject(WHITE_PEN));
    EXPECT_EQ(calllog::LiveObjects(), recorded);
}

} // namespace
