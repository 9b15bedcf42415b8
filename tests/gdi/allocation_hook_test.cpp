// Our GDI with its allocations refused: a creation that needs memory fails
// with null and leaves the object count as it was, and figures that cannot
// wait in a batch are drawn at once, to the same pixels.
#include "surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"

using namespace gditest;

namespace {

// Counts the allocations asked for and refuses the one numbered `refuse`
// (0: none, -1: every one).
long asked = 0;
long refuse = 0;
bool Admit(std::size_t)
{
    ++asked;
    return refuse != -1 && asked != refuse;
}

struct Hooked {
    explicit Hooked(long refused)
    {
        asked = 0;
        refuse = refused;
        gdi_SetAllocationHook(Admit);
    }
    ~Hooked() { gdi_SetAllocationHook(nullptr); }
};

TEST(GdiAllocationHook, ACreationRefusedItsMemoryFailsAndCountsNothing)
{
    Surface reference(4, 4);
    const BITMAPINFO info = Info32(8, 8);
    struct Case {
        const char* name;
        HGDIOBJ (*create)(HDC reference, const BITMAPINFO* info);
    };
    const Case cases[] = {
        {"CreatePen", [](HDC, const BITMAPINFO*) -> HGDIOBJ { return CreatePen(PS_SOLID, 0, RGB(1, 2, 3)); }},
        {"CreateSolidBrush", [](HDC, const BITMAPINFO*) -> HGDIOBJ { return CreateSolidBrush(RGB(1, 2, 3)); }},
        {"CreateCompatibleBitmap",
         [](HDC dc, const BITMAPINFO*) -> HGDIOBJ { return CreateCompatibleBitmap(dc, 8, 8); }},
        {"CreateDIBSection",
         [](HDC dc, const BITMAPINFO* i) -> HGDIOBJ {
             void* bits = nullptr;
             return CreateDIBSection(dc, i, DIB_RGB_COLORS, &bits, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = gdi_LiveObjectCount();
        // Free slots are reused without asking; once the table must grow,
        // or pixels are needed, the refusal shows as null.
        std::vector<HGDIOBJ> made;
        HGDIOBJ last = nullptr;
        {
            Hooked hook(-1);
            for (int i = 0; i < 100000 && asked == 0; ++i) {
                last = c.create(reference.dc, &info);
                if (last != nullptr) {
                    made.push_back(last);
                }
            }
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(last, nullptr);
        EXPECT_EQ(gdi_LiveObjectCount(), before + long(made.size()));
        for (HGDIOBJ object : made) {
            EXPECT_TRUE(DeleteObject(object));
        }
        EXPECT_EQ(gdi_LiveObjectCount(), before);
    }
    // Memory contexts likewise.
    const long before = gdi_LiveObjectCount();
    std::vector<HDC> contexts;
    HDC last = nullptr;
    {
        Hooked hook(-1);
        for (int i = 0; i < 100000 && asked == 0; ++i) {
            last = CreateCompatibleDC(reference.dc);
            if (last != nullptr) {
                contexts.push_back(last);
            }
        }
    }
    EXPECT_EQ(last, nullptr);
    for (HDC dc : contexts) {
        EXPECT_TRUE(DeleteDC(dc));
    }
    EXPECT_EQ(gdi_LiveObjectCount(), before);
    // With memory back, creation works again.
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(1, 2, 3));
    EXPECT_NE(pen, nullptr);
    EXPECT_TRUE(DeleteObject(pen));
}

// Figures of every kind, enough for the batch to grow many times, and few
// enough for most of each to show (figures drawn out of order would).
void DrawFigures(HDC dc, int width, int height, HPEN pen, HBRUSH brush)
{
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    std::uint32_t state = 7;
    auto below = [&](int n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % std::uint32_t(n));
    };
    for (int i = 0; i < 80; ++i) {
        SelectObject(dc, below(3) == 0 ? GetStockObject(NULL_BRUSH) : brush);
        SelectObject(dc, below(4) == 0 ? GetStockObject(WHITE_PEN) : pen);
        const int x = below(width + 20) - 10, y = below(height + 20) - 10;
        switch (below(3)) {
        case 0:
            MoveToEx(dc, x, y, nullptr);
            LineTo(dc, below(width + 40) - 20, below(height + 40) - 20);
            break;
        case 1: Rectangle(dc, x, y, x + below(30) - 5, y + below(20) - 5); break;
        default: Ellipse(dc, x, y, x + below(40) + 1, y + below(30) + 1); break;
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

// A compatible bitmap's figures wait in a batch that needs memory, as does
// drawing the batch band by band. Refusing any one of those allocations
// draws the figures at once instead, in order, to the pixels a DIB section
// gets from the same calls.
TEST(GdiAllocationHook, FiguresThatCannotWaitAreDrawnAtOnceToTheSamePixels)
{
    const int width = 96, height = 80;
    BITMAPINFO info = Info32(width, height);
    long total = -1;
    for (long n = 0; n <= total || total < 0; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        gdi_ReleaseMemory();
        // The reference, drawn at once; it leaves the ellipse shapes known,
        // so what the batch asks for below is its own memory.
        Surface direct(width, height);
        // The pen and brush are made first: their slots are not the batch's.
        HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
        HBRUSH brush = CreateSolidBrush(RGB(0, 100, 200));
        DrawFigures(direct.dc, width, height, pen, brush);
        HDC dc = CreateCompatibleDC(direct.dc);
        HBITMAP bitmap = CreateCompatibleBitmap(direct.dc, width, height);
        ASSERT_NE(dc, nullptr);
        ASSERT_NE(bitmap, nullptr);
        const HGDIOBJ previous = SelectObject(dc, bitmap);
        const long objects = gdi_LiveObjectCount();
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        {
            Hooked hook(n);
            DrawFigures(dc, width, height, pen, brush);
            SelectObject(dc, previous);
            // Reading the pixels draws what waits, under the hook too.
            EXPECT_EQ(GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS), height);
        }
        if (n == 0) {
            total = asked;
            ASSERT_GT(total, 2) << "the batch never asked for memory";
        }
        EXPECT_EQ(gdi_LiveObjectCount(), objects);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(pixels[std::size_t(y) * width + x], direct.bits[y * width + x])
                    << "first difference at (" << x << ", " << y << ")";
            }
        }
        DeleteObject(bitmap);
        DeleteDC(dc);
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

// Slots given back leave old handles stale when the slots are made again.
TEST(GdiAllocationHook, HandlesOfReleasedSlotsStayStale)
{
    std::vector<HGDIOBJ> pens;
    for (int i = 0; i < 64; ++i) {
        pens.push_back(CreatePen(PS_SOLID, 0, RGB(i, 0, 0)));
    }
    for (HGDIOBJ pen : pens) {
        ASSERT_NE(pen, nullptr);
        DeleteObject(pen);
    }
    gdi_ReleaseMemory();
    std::vector<HGDIOBJ> again;
    for (int i = 0; i < 64; ++i) {
        again.push_back(CreatePen(PS_SOLID, 0, RGB(0, i, 0)));
    }
    for (HGDIOBJ pen : pens) {
        EXPECT_EQ(GetObjectType(pen), 0u);
        EXPECT_FALSE(DeleteObject(pen));
    }
    for (HGDIOBJ pen : again) {
        EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
        EXPECT_TRUE(DeleteObject(pen));
    }
}

} // namespace
#endif
