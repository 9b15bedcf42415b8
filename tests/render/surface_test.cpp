#include "render/surface.h"

#include "tests/render/surface_fixture.h"
#include "tests/support/call_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testscene::LiveGdiObjects;

// An allocator that fails from the given call on (counting from 1); 0
// never fails.
int reallocCalls = 0;
int failFrom = 0;
void* CountingRealloc(void* block, std::size_t bytes)
{
    ++reallocCalls;
    if (failFrom != 0 && reallocCalls >= failFrom) {
        return nullptr;
    }
    return std::realloc(block, bytes);
}

class SurfaceTest : public testscene::SceneFixture {
protected:
    void FailAllocationsFrom(int call)
    {
        reallocCalls = 0;
        failFrom = call;
        SetSurfaceRealloc(CountingRealloc);
    }
    void StopFailing() { failFrom = 0; }


    static SIZE BitmapSize(HBITMAP bitmap)
    {
        BITMAP info = {};
        EXPECT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
        return {info.bmWidth, info.bmHeight};
    }
};

TEST_F(SurfaceTest, NoSurfaceBeforeTheFirstCreation)
{
    EXPECT_EQ(SurfaceAt(0), nullptr);
    EXPECT_EQ(SurfaceAt(-1), nullptr);
    EXPECT_EQ(surfaceCount, 0);
    // The first pool call made both tables, with room for one entry.
    EXPECT_NE(surfaceDCs, nullptr);
    EXPECT_NE(surfaceBitmaps, nullptr);
}

TEST_F(SurfaceTest, LifecycleOfTwoSurfaces)
{
    const long objects = LiveGdiObjects();
    HDC first = NewSurface(64, 32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(surfaceCount, 1);
    EXPECT_EQ(SurfaceAt(0), first);
    EXPECT_EQ(SurfaceAt(1), nullptr);
    HBITMAP firstBitmap = surfaceBitmaps[0].bitmap;
    ASSERT_NE(firstBitmap, nullptr);
    EXPECT_NE(surfaceBitmaps[0].previous, nullptr);
    EXPECT_NE(surfaceBitmaps[0].previous, static_cast<HGDIOBJ>(firstBitmap));
    const SIZE size = BitmapSize(firstBitmap);
    EXPECT_EQ(size.cx, 64);
    EXPECT_EQ(size.cy, 32);
    // The surface bitmap is the one selected into its context.
    HGDIOBJ selected = SelectObject(first, surfaceBitmaps[0].previous);
    EXPECT_EQ(selected, static_cast<HGDIOBJ>(firstBitmap));
    SelectObject(first, firstBitmap);

    HDC second = NewSurface(8, 8);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(surfaceCount, 2);
    EXPECT_EQ(SurfaceAt(0), first);
    EXPECT_EQ(SurfaceAt(1), second);
    HBITMAP secondBitmap = surfaceBitmaps[1].bitmap;
    EXPECT_EQ(LiveGdiObjects(), objects + 4);

    DestroySurfaces();
    EXPECT_EQ(surfaceCount, 0);
    EXPECT_EQ(surfaceDCs, nullptr);
    EXPECT_EQ(surfaceBitmaps, nullptr);
    // Contexts and bitmaps are gone; a deleted handle has no type.
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(GetObjectType(second), 0u);
    EXPECT_EQ(GetObjectType(firstBitmap), 0u);
    EXPECT_EQ(GetObjectType(secondBitmap), 0u);
    EXPECT_EQ(LiveGdiObjects(), objects);

    // The pool is not made again for the rest of the run.
    EXPECT_EQ(NewSurface(16, 16), nullptr);
    EXPECT_EQ(SurfaceAt(0), nullptr);
    EXPECT_EQ(surfaceDCs, nullptr);
    DestroySurfaces();
    EXPECT_EQ(surfaceCount, 0);
    EXPECT_EQ(LiveGdiObjects(), objects);
}

TEST_F(SurfaceTest, DestroyWithoutSurfacesFreesTheTables)
{
    DestroySurfaces();
    EXPECT_EQ(surfaceCount, 0);
    EXPECT_EQ(surfaceDCs, nullptr);
    EXPECT_EQ(surfaceBitmaps, nullptr);
    EXPECT_EQ(NewSurface(4, 4), nullptr);
}

TEST_F(SurfaceTest, EmptySceneSurface)
{
    // The preview's 0 x 0 scene still gets a context and a bitmap (the
    // platform makes a 1 x 1 one for an empty size).
    HDC dc = NewSurface(0, 0);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(surfaceCount, 1);
    EXPECT_NE(surfaceBitmaps[0].bitmap, nullptr);
}

TEST_F(SurfaceTest, FailedTableAllocationIsNotRetried)
{
    // Call 1 makes the context table, call 2 the bitmap table.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        RestartSurfacePool();
        const long objects = LiveGdiObjects();
        FailAllocationsFrom(failing);
        EXPECT_EQ(NewSurface(16, 16), nullptr);
        StopFailing();
        EXPECT_EQ(NewSurface(16, 16), nullptr);
        EXPECT_EQ(SurfaceAt(0), nullptr);
        EXPECT_EQ(surfaceCount, 0);
        EXPECT_EQ(reallocCalls, 2) << "each table is tried once";
        EXPECT_EQ(LiveGdiObjects(), objects);
        // Whichever table was made is released (the leak check sees it).
        DestroySurfaces();
        EXPECT_EQ(surfaceDCs, nullptr);
        EXPECT_EQ(surfaceBitmaps, nullptr);
    }
}

TEST_F(SurfaceTest, FailedContextCreatesNothing)
{
    const long objects = LiveGdiObjects();
    // A handle that names no context: CreateCompatibleDC refuses it.
    HDC bogus = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x7FFF1234));
    EXPECT_EQ(CreateSurface(16, 16, bogus), nullptr);
    EXPECT_EQ(surfaceCount, 0);
    EXPECT_EQ(SurfaceAt(0), nullptr);
    EXPECT_EQ(LiveGdiObjects(), objects);
    // The pool itself is fine: the next creation succeeds as surface 0.
    HDC dc = NewSurface(16, 16);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(SurfaceAt(0), dc);
}

TEST_F(SurfaceTest, FailedEnlargementKeepsTheSurface)
{
    // Calls 1 and 2 make the tables; 3 and 4 are the enlargements after
    // the first creation.
    for (int failing : {3, 4}) {
        SCOPED_TRACE(failing);
        RestartSurfacePool();
        const long objects = LiveGdiObjects();
        FailAllocationsFrom(failing);
        HDC dc = NewSurface(32, 16);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(surfaceCount, 1);
        EXPECT_EQ(SurfaceAt(0), dc);
        // Painting into it works.
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        EXPECT_NE(Rectangle(dc, 0, 0, 32, 16), 0);

        // While memory stays short a further creation makes nothing.
        EXPECT_EQ(NewSurface(8, 8), nullptr);
        EXPECT_EQ(surfaceCount, 1);
        EXPECT_EQ(LiveGdiObjects(), objects + 2);
        // Once memory is back the next one is surface 1.
        StopFailing();
        HDC second = NewSurface(8, 8);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(surfaceCount, 2);
        EXPECT_EQ(SurfaceAt(0), dc);
        EXPECT_EQ(SurfaceAt(1), second);
        DestroySurfaces();
        EXPECT_EQ(LiveGdiObjects(), objects);
        EXPECT_EQ(GetObjectType(dc), 0u);
    }
}

} // namespace

namespace {

// The calls behind creation and release, in order: the context, then the
// bitmap, then the selection whose result is kept; on release, surface by
// surface, the kept object back, the context, then the bitmap.
TEST_F(SurfaceTest, CreationAndReleaseCallTheGdiInOrder)
{
    HWND window = ReferenceWindow();
    HDC reference = GetDC(window);
    calllog::Name(reference, "windowDC");
    calllog::Start();
    HDC first = CreateSurface(40, 30, reference);
    HDC second = CreateSurface(7, 5, reference);
    calllog::Stop();
    ReleaseDC(window, reference);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    calllog::Name(first, "surface0");
    calllog::Name(second, "surface1");
    calllog::Name(surfaceBitmaps[0].bitmap, "bitmap0");
    calllog::Name(surfaceBitmaps[1].bitmap, "bitmap1");
    // A memory context starts with one shared 1 x 1 bitmap, or one each.
    calllog::Name(surfaceBitmaps[0].previous, "previous0");
    if (surfaceBitmaps[1].previous != surfaceBitmaps[0].previous) {
        calllog::Name(surfaceBitmaps[1].previous, "previous1");
    }
    const std::string previous0 = calllog::NameOf(surfaceBitmaps[0].previous);
    const std::string previous1 = calllog::NameOf(surfaceBitmaps[1].previous);
    // Names given after the fact: the recording holds handles' values for
    // the ones it did not know, so compare the shape with the names put in.
    std::vector<std::string> made = calllog::Entries();
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made[0].rfind("CreateCompatibleDC(windowDC)", 0), 0u);
    EXPECT_EQ(made[1], "CreateCompatibleBitmap(windowDC,40,30)");
    EXPECT_EQ(made[2].rfind("SelectObject(", 0), 0u);
    EXPECT_EQ(made[3].rfind("CreateCompatibleDC(windowDC)", 0), 0u);
    EXPECT_EQ(made[4], "CreateCompatibleBitmap(windowDC,7,5)");
    EXPECT_EQ(made[5].rfind("SelectObject(", 0), 0u);

    calllog::Start();
    DestroySurfaces();
    calllog::Stop();
    EXPECT_EQ(calllog::Entries(), (std::vector<std::string>{
                                      "SelectObject(surface0," + previous0 + ")=bitmap0",
                                      "DeleteDC(surface0)",
                                      "DeleteObject(bitmap0)",
                                      "SelectObject(surface1," + previous1 + ")=bitmap1",
                                      "DeleteDC(surface1)",
                                      "DeleteObject(bitmap1)",
                                  }));
}

} // namespace
