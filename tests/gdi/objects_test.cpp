// Handles, selection and deletion, as Windows behaves (these tests also run
// against the real GDI under Wine).
#include "surface.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#endif

using namespace gditest;

namespace {

// The defaults are read through SelectObject, which hands back the object it displaces from the
// slot for that kind. So the order of the calls matters: each expectation names what the call
// before it left selected.
TEST(GdiObjects, NewMemoryContextHoldsTheDefaults)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);

    HPEN pen = CreatePen(PS_SOLID, 0, RGB(1, 2, 3));
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), GetStockObject(WHITE_BRUSH));
    // Each kind has its own slot: the pen stays selected.
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_PEN)), pen);

    // The default bitmap is 1 x 1 monochrome, and an empty compatible bitmap is that same one.
    HBITMAP empty = CreateCompatibleBitmap(dc, 0, 0);
    // One zero dimension is enough to get the shared bitmap, even with a width of 5.
    HBITMAP emptyWide = CreateCompatibleBitmap(dc, 5, 0);
    Surface surface(2, 2);
    // Made against the surface's context, because dc still holds its monochrome default and a
    // bitmap compatible with it would be monochrome too.
    HBITMAP colour = CreateCompatibleBitmap(surface.dc, 2, 2);
    // Displacing the default bitmap is how its handle is obtained here; the two empty bitmaps made
    // before are then compared with it.
    HGDIOBJ defaultBitmap = SelectObject(dc, colour);
    ASSERT_NE(defaultBitmap, nullptr);
    EXPECT_EQ(empty, defaultBitmap);
    EXPECT_EQ(emptyWide, defaultBitmap);
    BITMAP bm = {};
    ASSERT_EQ(GetObjectA(defaultBitmap, sizeof bm, &bm), int(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // It is shared and never deleted.
    EXPECT_TRUE(DeleteObject(defaultBitmap));
    EXPECT_EQ(GetObjectType(defaultBitmap), DWORD(OBJ_BITMAP));

    // The default goes back first so that the colour bitmap is no longer selected when it is
    // deleted. The pen was already displaced by the stock white pen above, so both deletions take
    // effect at once.
    EXPECT_EQ(SelectObject(dc, defaultBitmap), colour);
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteDC(dc));
}

// Two fetches of one index must give the same handle, which is what sharing means here, and the
// type is asked again after the deletion to show that the object is still there.
TEST(GdiObjects, StockObjectsAreSharedAndNeverDeleted)
{
    const struct {
        int index;
        DWORD type;
    } stock[] = {{WHITE_BRUSH, OBJ_BRUSH}, {LTGRAY_BRUSH, OBJ_BRUSH}, {GRAY_BRUSH, OBJ_BRUSH}, {DKGRAY_BRUSH, OBJ_BRUSH},
                 {BLACK_BRUSH, OBJ_BRUSH}, {NULL_BRUSH, OBJ_BRUSH},   {WHITE_PEN, OBJ_PEN},     {BLACK_PEN, OBJ_PEN},
                 {NULL_PEN, OBJ_PEN},       {DC_BRUSH, OBJ_BRUSH},     {DC_PEN, OBJ_PEN}};
    for (const auto& s : stock) {
        HGDIOBJ o = GetStockObject(s.index);
        ASSERT_NE(o, nullptr) << s.index;
        EXPECT_EQ(o, GetStockObject(s.index));
        EXPECT_EQ(GetObjectType(o), s.type) << s.index;
        // Deleting a stock object reports success although nothing is destroyed, so the return
        // value alone can't tell a survivor from a deleted object; the type check that follows
        // does.
        EXPECT_TRUE(DeleteObject(o)) << s.index;
        EXPECT_EQ(GetObjectType(o), s.type) << s.index << " survives DeleteObject";
    }
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);

    // Still drawing after the attempted deletion.
    Surface surface(3, 1);
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    MoveToEx(surface.dc, 0, 0, nullptr);
    // LineTo leaves out its end point, so going from x = 0 to x = 3 lights pixels 0, 1 and 2,
    // exactly the width of the surface.
    LineTo(surface.dc, 3, 0);
    EXPECT_EQ(surface.Picture(), "###\n");
}

// Handles that name nothing: null, deleted, made up, or of another kind.
TEST(GdiObjects, BadHandlesFailAndDrawNothing)
{
    Surface surface(4, 4);
    // This pen is in no context when it is deleted, so its handle goes stale immediately instead
    // of waiting for a context to release it.
    HPEN stale = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    ASSERT_TRUE(DeleteObject(stale));
    HDC staleDC = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(staleDC));
    HDC madeUp = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x12345));
    // This handle names a live object, so a call can refuse it only by checking its kind, not
    // merely whether it exists.
    HDC penAsDC = reinterpret_cast<HDC>(GetStockObject(WHITE_PEN));
    const HDC badDCs[] = {nullptr, staleDC, madeUp, penAsDC};

    // With a white pen and a white brush selected, a figure that a bad handle let through to this
    // surface would show up in the all-dots picture expected at the end.
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    SelectObject(surface.dc, GetStockObject(WHITE_BRUSH));
    for (HDC dc : badDCs) {
        EXPECT_FALSE(MoveToEx(dc, 0, 0, nullptr));
        EXPECT_FALSE(LineTo(dc, 3, 3));
        EXPECT_FALSE(Rectangle(dc, 0, 0, 4, 4));
        EXPECT_FALSE(Ellipse(dc, 0, 0, 4, 4));
        EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
        EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), 0);
        EXPECT_EQ(GetStretchBltMode(dc), 0);
        EXPECT_FALSE(DeleteDC(dc));
        // The bad context is tried as the destination here and as the source in the next call,
        // with a good context on the other side both times.
        EXPECT_FALSE(StretchBlt(dc, 0, 0, 4, 4, surface.dc, 0, 0, 4, 4, SRCCOPY));
        EXPECT_FALSE(BitBlt(surface.dc, 0, 0, 4, 4, dc, 0, 0, SRCCOPY));
        EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
        EXPECT_EQ(CreateCompatibleBitmap(dc, 4, 4), nullptr);
        // Null is a valid argument here and would create a context, so the made-up handle takes
        // its place; the pen handle is replaced in the same way.
        EXPECT_EQ(CreateCompatibleDC(dc == penAsDC || dc == nullptr ? madeUp : dc), nullptr);
    }
    // Bad objects into a good context change nothing.
    const HGDIOBJ badObjects[] = {nullptr, stale, staleDC, madeUp, surface.dc, HGDI_ERROR};
    for (HGDIOBJ o : badObjects) {
        EXPECT_EQ(SelectObject(surface.dc, o), nullptr);
        // The surface's context can't be selected as an object, but it is a live handle with a
        // type of its own, so it is left out of the type check.
        if (o != surface.dc) {
            EXPECT_EQ(GetObjectType(o), 0u);
        }
    }
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteObject(stale));
    BITMAP bm;
    EXPECT_EQ(GetObjectA(stale, sizeof bm, &bm), 0);
    EXPECT_EQ(surface.Picture(), Rows({"....", "....", "....", "...."}));
    // The white pen is still the one selected.
    EXPECT_EQ(SelectObject(surface.dc, GetStockObject(BLACK_PEN)), GetStockObject(WHITE_PEN));
}

TEST(GdiObjects, BitmapLivesInOneContextAtATime)
{
    Surface surface(2, 2);
    HDC other = CreateCompatibleDC(nullptr);
    // The surface's own context already holds this bitmap, so a second context is refused it and
    // gets null.
    EXPECT_EQ(SelectObject(other, surface.bitmap), nullptr);
    // Selecting the bitmap that is already there gives it back.
    EXPECT_EQ(SelectObject(surface.dc, surface.bitmap), surface.bitmap);
    DeleteDC(other);
}

// A pen, brush or bitmap deleted while selected stays usable and goes when
// its context lets go of it, by selection or by DeleteDC.
TEST(GdiObjects, DeletingASelectedObjectIsDeferred)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    HGDIOBJ stockPen = SelectObject(dc, pen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
    // Selecting the stock pen still returns the deleted pen's handle, and that same call releases
    // it: the type is OBJ_PEN just before and 0 just after.
    EXPECT_EQ(SelectObject(dc, stockPen), pen);
    EXPECT_EQ(GetObjectType(pen), 0u);

    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    SelectObject(dc, brush);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));

    HDC screenLike = CreateCompatibleDC(nullptr);
    Surface colour(1, 1);
    HBITMAP bitmap = CreateCompatibleBitmap(colour.dc, 3, 3);
    ASSERT_NE(bitmap, nullptr);
    SelectObject(screenLike, bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP));

    // The brush is still selected in dc and the bitmap in screenLike, so each needs its own
    // context deleted before it can go.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(screenLike));
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
}

TEST(GdiObjects, CompatibleBitmapsTakeTheSelectedFormat)
{
    Surface colour(1, 1);
    HDC mono = CreateCompatibleDC(nullptr);
    const struct {
        HDC reference;
        int width, height;
        // The row sizes follow from the format: 9 pixels of 4 bytes make 36, while monochrome rows
        // are padded to 16 bits, so 9 pixels and 5 pixels both take 2 bytes.
        int bits, widthBytes, wantWidth, wantHeight;
    } cases[] = {
        {colour.dc, 9, 3, 32, 36, 9, 3}, // 32 bits, 4-byte rows
        {mono, 9, 3, 1, 2, 9, 3},        // the default bitmap is monochrome
        {mono, -5, 2, 1, 2, 5, 2},       // a negative size counts as its magnitude
    };
    for (const auto& c : cases) {
        HBITMAP b = CreateCompatibleBitmap(c.reference, c.width, c.height);
        ASSERT_NE(b, nullptr);
        BITMAP bm = {};
        // A null buffer asks for the size needed. A buffer of 4 bytes is too small for a BITMAP,
        // and the next call returns 0 for it.
        EXPECT_EQ(GetObjectA(b, 0, nullptr), int(sizeof(BITMAP)));
        EXPECT_EQ(GetObjectA(b, 4, &bm), 0);
        ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), int(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmWidth, c.wantWidth);
        EXPECT_EQ(bm.bmHeight, c.wantHeight);
        EXPECT_EQ(bm.bmBitsPixel, c.bits);
        EXPECT_EQ(bm.bmWidthBytes, c.widthBytes);
        EXPECT_TRUE(DeleteObject(b));
    }
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 4, 4), nullptr);
    DeleteDC(mono);
}

TEST(GdiObjects, PixelsReadBackTopDownAndBottomUp)
{
    Surface surface(2, 3);
    // The value tells where a pixel came from: the second byte is its row from the top plus one,
    // the lowest byte its column. The rows are 0x100 0x101, 0x200 0x201 and 0x300 0x301.
    for (int i = 0; i < 6; ++i)
        surface.bits[i] = 0x100u * std::uint32_t(i / 2 + 1) + std::uint32_t(i % 2);
    std::uint32_t out[8];
    const struct {
        int height;
        UINT start, lines;
        int copied;
        std::uint32_t first, second;
    } cases[] = {
        {-3, 1, 1, 1, 0x200, 0xEEEEEEEE}, // top-down: scan lines from the top
        {-3, 0, 5, 3, 0x100, 0x101},      // asks for more than there are
        {3, 0, 2, 2, 0x300, 0x301},       // bottom-up: scan line 0 is the bottom row
        {3, 2, 3, 1, 0x100, 0x101},
        {-2, 0, 3, 2, 0x100, 0x101},      // a shorter DIB takes fewer rows
    };
    for (const auto& c : cases) {
        // The fill marks entries that GetDIBits did not write; they read back as 0xEEEEEEEE.
        std::memset(out, 0xEE, sizeof out);
        BITMAPINFO info = Info32(2, 3);
        info.bmiHeader.biHeight = c.height;
        SCOPED_TRACE(testing::Message() << "height " << c.height << " start " << c.start << " lines " << c.lines);
        EXPECT_EQ(GetDIBits(surface.dc, surface.bitmap, c.start, c.lines, out, &info, DIB_RGB_COLORS), c.copied);
        EXPECT_EQ(out[0], c.first);
        // The first case copies a single row of two pixels, so index 2 is the first entry past it
        // and must keep the fill. The others look at index 1, the second pixel of the first row
        // copied; the other one-row case has 0x100 first and so lands there too.
        EXPECT_EQ(out[c.copied == 1 && c.first == 0x200 ? 2 : 1], c.second);
    }
    BITMAPINFO query;
    // Zeroing leaves biBitCount at 0, which together with the null buffer makes the call below a
    // query: it fills in the header instead of copying pixels. The size must still be set first.
    std::memset(&query, 0, sizeof query);
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_EQ(GetDIBits(surface.dc, surface.bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS), 3);
    EXPECT_EQ(query.bmiHeader.biWidth, 2);
    EXPECT_EQ(query.bmiHeader.biHeight, 3);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    BITMAPINFO info = Info32(2, 3);
    EXPECT_EQ(GetDIBits(nullptr, surface.bitmap, 0, 3, out, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(surface.dc, nullptr, 0, 3, out, &info, DIB_RGB_COLORS), 0);
}

TEST(GdiObjects, StretchModeAndPosition)
{
    Surface surface(1, 1);
    EXPECT_EQ(SetStretchBltMode(surface.dc, COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(GetStretchBltMode(surface.dc), COLORONCOLOR);
    // An unknown mode returns 0 and leaves the mode alone, so COLORONCOLOR is still there after
    // both attempts.
    EXPECT_EQ(SetStretchBltMode(surface.dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(surface.dc, 77), 0);
    EXPECT_EQ(GetStretchBltMode(surface.dc), COLORONCOLOR);

    // Starting values that differ from the positions used below, so an output left unwritten would
    // be noticed.
    POINT previous = {-9, -9};
    EXPECT_TRUE(MoveToEx(surface.dc, 4, 5, nullptr));
    EXPECT_TRUE(MoveToEx(surface.dc, 7, 8, &previous));
    EXPECT_EQ(previous.x, 4);
    EXPECT_EQ(previous.y, 5);
    // LineTo moves the position even when nothing of the line is inside.
    EXPECT_TRUE(LineTo(surface.dc, -50, 60));
    EXPECT_TRUE(MoveToEx(surface.dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, -50);
    EXPECT_EQ(previous.y, 60);
}

TEST(GdiObjects, MonochromeTakesTheNearerOfBlackAndWhite)
{
    HDC dc = CreateCompatibleDC(nullptr); // its 1 x 1 default bitmap
    // Squared distance bears the cases out: (128, 128, 127) is 48642 from white and 48897 from
    // black, so it turns white. Pure red is 65025 from black and 130050 from white, so it turns
    // black despite its full channel, and green likewise.
    const struct {
        COLORREF in, out;
    } cases[] = {{RGB(200, 200, 200), RGB(255, 255, 255)}, {RGB(100, 100, 100), 0}, {RGB(128, 128, 127), RGB(255, 255, 255)},
                 {RGB(255, 0, 0), 0}, {RGB(0, 255, 0), 0}};
    for (const auto& c : cases) {
        // SetPixel returns the colour the bitmap really took, not the one asked for, and GetPixel
        // must agree with it.
        EXPECT_EQ(SetPixel(dc, 0, 0, c.in), c.out);
        EXPECT_EQ(GetPixel(dc, 0, 0), c.out);
    }
    EXPECT_EQ(GetPixel(dc, 1, 0), CLR_INVALID);
    DeleteDC(dc);
}

#ifndef _WIN32
// Our own count of live objects (Wine does not report one).
TEST(GdiObjects, LiveCountReturnsToWhereItStarted)
{
    // The counts are compared with these starting values rather than with zero, as objects may be
    // alive before the test begins.
    const long total = gdi_LiveObjectCount();
    const long pens = gdi_LiveObjectCount(OBJ_PEN);
    const long brushes = gdi_LiveObjectCount(OBJ_BRUSH);
    const long bitmaps = gdi_LiveObjectCount(OBJ_BITMAP);
    const long memDCs = gdi_LiveObjectCount(OBJ_MEMDC);
    for (int round = 0; round < 3; ++round) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
        HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
        EXPECT_EQ(gdi_LiveObjectCount(OBJ_MEMDC), memDCs + 1);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        SelectObject(dc, brush);
        // Each pass selects a new pen and deletes the one it displaces. The first pass displaces
        // the stock black pen, whose deletion does nothing, so of the 7 pens made 6 are gone and
        // one remains.
        for (int i = 0; i < 7; ++i)
            DeleteObject(SelectObject(dc, CreatePen(PS_SOLID, 0, RGB(i, 0, 0))));
        EXPECT_EQ(gdi_LiveObjectCount(OBJ_PEN), pens + 1); // the last one is still selected
        // Deleted while selected: still alive until the context goes.
        DeleteObject(SelectObject(dc, GetStockObject(WHITE_PEN)));
        // The brush is still selected, so it stays in the count until DeleteDC releases it.
        DeleteObject(brush);
        EXPECT_EQ(gdi_LiveObjectCount(OBJ_BRUSH), brushes + 1);
        // Taking the bitmap out first lets DeleteObject destroy it at once, before the context
        // goes.
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        // Compared with the count from before the first round, so anything left over from one
        // round would also show in the next.
        EXPECT_EQ(gdi_LiveObjectCount(), total);
        EXPECT_EQ(gdi_LiveObjectCount(OBJ_PEN), pens);
        EXPECT_EQ(gdi_LiveObjectCount(OBJ_BRUSH), brushes);
    }
    // Stock objects and the shared empty bitmap are not counted.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP empty = CreateCompatibleBitmap(dc, 0, 7);
    EXPECT_EQ(gdi_LiveObjectCount(OBJ_BITMAP), bitmaps);
    DeleteObject(empty);
    DeleteDC(dc);
    EXPECT_EQ(gdi_LiveObjectCount(), total);
}
#endif

} // namespace
