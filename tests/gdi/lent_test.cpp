// Bitmaps in memory a backend lends: a one-to-one SRCCOPY into their window
// is presented straight from that memory, and the window's own pixels are
// what the copy would have made whenever someone looks at them, whether
// lending is on or off.
#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

HWND const ourWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4343));
const int kWidth = 12, kHeight = 9;

std::uint32_t PixelOf(COLORREF c)
{
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

struct Memory {
    std::vector<std::uint32_t> pixels;
};

// A backend of the test's own: the window's pixels, lent memory, and a
// count of every entry used.
struct Backend {
    bool lending = true;
    bool exchanging = true;
    std::vector<std::uint32_t> window;
    int lent = 0, givenBack = 0, awaited = 0, presents = 0, exchanges = 0, drawn = 0, pixelCalls = 0;
    RECT lastPresent{};
    int lastSourceX = 0, lastSourceY = 0;
} backend;

bool Pixels(HWND window, gdi_Pixels* out)
{
    if (window != ourWindow)
        return false;
    ++backend.pixelCalls;
    *out = {backend.window.data(), kWidth, kHeight, kWidth * 4};
    return true;
}

void Drawn(HWND, const RECT*)
{
    ++backend.drawn;
}

bool Lend(HWND window, int width, int height, gdi_Pixels* out, void** token)
{
    if (!backend.lending || window != ourWindow)
        return false;
    Memory* memory = new Memory;
    memory->pixels.assign(std::size_t(width) * std::size_t(height), 0xDEADBEEFu); // black only once GDI says so
    *out = {memory->pixels.data(), width, height, width * 4};
    *token = memory;
    ++backend.lent;
    return true;
}

void GiveBack(void* token)
{
    ++backend.givenBack;
    delete static_cast<Memory*>(token);
}

void BeforeWrite(void*)
{
    ++backend.awaited;
}

bool Present(void*, HWND window, int sourceX, int sourceY, const RECT* destination)
{
    if (window != ourWindow)
        return false;
    ++backend.presents;
    backend.lastPresent = *destination;
    backend.lastSourceX = sourceX;
    backend.lastSourceY = sourceY;
    return true;
}

bool Exchange(void* token, HWND window, gdi_Pixels* out)
{
    Memory* memory = static_cast<Memory*>(token);
    if (!backend.exchanging || window != ourWindow || memory->pixels.size() != backend.window.size())
        return false;
    memory->pixels.swap(backend.window);
    *out = {memory->pixels.data(), kWidth, kHeight, kWidth * 4};
    ++backend.exchanges;
    return true;
}

const gdi_WindowHooks hooks = {Pixels, Drawn, Lend, GiveBack, BeforeWrite, Present, Exchange};

class Lent : public testing::Test {
protected:
    void SetUp() override
    {
        backend = Backend{};
        backend.window.assign(std::size_t(kWidth) * kHeight, 0x00111111u);
        gdi_SetWindowHooks(&hooks);
        windowDC = gdi_CreateWindowDC(ourWindow);
    }
    void TearDown() override
    {
        gdi_DeleteWindowDC(windowDC);
        gdi_SetWindowHooks(nullptr);
    }

    // A memory context with a compatible bitmap made for the window's context.
    void MakeSurface(int width = kWidth, int height = kHeight)
    {
        surface = CreateCompatibleDC(windowDC);
        bitmap = CreateCompatibleBitmap(windowDC, width, height);
        ASSERT_NE(bitmap, nullptr);
        previous = SelectObject(surface, bitmap);
    }
    void DropSurface()
    {
        SelectObject(surface, previous);
        DeleteDC(surface);
        DeleteObject(bitmap);
    }
    // A frame as the saver paints one: a box over everything, then figures.
    void Frame(int n)
    {
        HBRUSH brush = CreateSolidBrush(RGB(10 * n, 0, 200));
        HGDIOBJ oldBrush = SelectObject(surface, brush);
        SelectObject(surface, GetStockObject(WHITE_PEN));
        Rectangle(surface, 0, 0, kWidth, kHeight);
        MoveToEx(surface, n % kWidth, 0, nullptr);
        LineTo(surface, kWidth - 1, kHeight - 1 - n % kHeight);
        Ellipse(surface, 2, 1, 2 + n % 6 + 3, 7);
        SelectObject(surface, oldBrush);
        DeleteObject(brush);
    }
    std::vector<std::uint32_t> WindowNow()
    {
        gdi_UpdateWindowPixels(ourWindow);
        return backend.window;
    }

    HDC windowDC = nullptr;
    HDC surface = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
};

TEST_F(Lent, AOneToOneCopyIsPresentedFromTheBitmapAndTheWindowGetsItWhenLookedAt)
{
    MakeSurface();
    EXPECT_EQ(backend.lent, 1);
    Frame(1);
    const int pixelCallsBefore = backend.pixelCalls;
    EXPECT_TRUE(StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY));
    EXPECT_EQ(backend.presents, 1);
    EXPECT_EQ(backend.drawn, 0);
    // Nothing was copied into the window's own pixels.
    EXPECT_EQ(backend.pixelCalls, pixelCallsBefore);
    EXPECT_EQ(backend.window[0], 0x00111111u);
    EXPECT_EQ(backend.lastPresent.right, kWidth);
    EXPECT_EQ(backend.lastPresent.bottom, kHeight);
    // Shown again, unchanged: still nothing copied.
    EXPECT_TRUE(StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY));
    EXPECT_EQ(backend.presents, 2);
    EXPECT_EQ(backend.pixelCalls, pixelCallsBefore);

    // GetPixel on the window's context sees the frame.
    EXPECT_EQ(GetPixel(windowDC, 0, 0), GetPixel(surface, 0, 0));
    std::vector<std::uint32_t> frame(backend.window);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> surfacePixels(frame.size());
    ASSERT_EQ(GetDIBits(surface, bitmap, 0, kHeight, surfacePixels.data(), &info, DIB_RGB_COLORS), kHeight);
    EXPECT_EQ(frame, surfacePixels);
    DropSurface();
    EXPECT_EQ(backend.givenBack, 1);
}

// A window read back through its context (copied into a bitmap of our own,
// then GetDIBits) gets the frame it shows, also after the bitmap changed.
TEST_F(Lent, AWindowReadBackGetsWhatItShows)
{
    MakeSurface();
    Frame(2);
    StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
    const std::vector<std::uint32_t> shown = WindowNow();
    StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
    // A change that leaves most pixels as they are: the window's pixels
    // are brought up to date before it.
    SetPixel(surface, 3, 3, RGB(1, 2, 3));
    Frame(3); // and one that paints everything anew

    HDC copyDC = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(copyDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(copyDC, copy);
    EXPECT_TRUE(BitBlt(copyDC, 0, 0, kWidth, kHeight, windowDC, 0, 0, SRCCOPY));
    std::vector<std::uint32_t> read(shown.size());
    ASSERT_EQ(GetDIBits(copyDC, copy, 0, kHeight, read.data(), &info, DIB_RGB_COLORS), kHeight);
    EXPECT_EQ(read, shown);
    SelectObject(copyDC, old);
    DeleteObject(copy);
    DeleteDC(copyDC);
    DropSurface();
}

// Frame after frame of a full-window surface: the window's pixels and the
// bitmap trade memory, so nothing is copied, and the window holds each
// frame as the copy would have made it.
TEST_F(Lent, FramesOverTheWholeWindowTradeMemoryInsteadOfCopying)
{
    std::vector<std::vector<std::uint32_t>> expected;
    backend.lending = false;
    MakeSurface();
    for (int n = 0; n < 6; ++n) {
        Frame(n);
        StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
        expected.push_back(backend.window);
    }
    DropSurface();
    EXPECT_EQ(backend.presents, 0);

    backend = Backend{};
    backend.window.assign(std::size_t(kWidth) * kHeight, 0x00111111u);
    MakeSurface();
    for (int n = 0; n < 6; ++n) {
        Frame(n);
        StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
        // Before the frame after it is drawn the window is not looked at.
        if (n >= 1) {
            SCOPED_TRACE(n - 1);
            // The memory traded at this frame holds the one before.
            EXPECT_EQ(backend.window, expected[std::size_t(n - 1)]);
        }
    }
    EXPECT_EQ(backend.presents, 6);
    EXPECT_EQ(backend.exchanges, 5);
    EXPECT_EQ(WindowNow(), expected.back());
    // Every change to the lent memory was announced first.
    EXPECT_GE(backend.awaited, 6);
    DropSurface();
}

struct CopyCase {
    const char* what;
    int destX, destY, width, height, sourceX, sourceY;
    int bitmapWidth, bitmapHeight;
};

// Whatever the rectangles, presenting from lent memory leaves the window's
// pixels as the copy into them does, pixel for pixel.
TEST_F(Lent, EveryOneToOneCopyEndsAsTheCopyWould)
{
    const CopyCase cases[] = {
        {"whole window", 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight},
        {"part, moved", 3, 2, 5, 4, 1, 2, kWidth, kHeight},
        {"off the top left", -2, -3, 8, 8, 0, 0, kWidth, kHeight},
        {"beyond the bottom right", 8, 6, 10, 10, 0, 0, kWidth, kHeight},
        {"source outside the bitmap", 0, 0, 6, 6, -2, -1, kWidth, kHeight},
        {"bitmap smaller than the window", 1, 1, 20, 20, 0, 0, 5, 4},
        {"bitmap larger than the window", 0, 0, 30, 20, 4, 3, 30, 20},
        {"nothing of the source", 0, 0, 4, 4, 40, 40, kWidth, kHeight},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> results[2];
        std::vector<COLORREF> surfaces[2];
        for (int lending = 0; lending < 2; ++lending) {
            backend = Backend{};
            backend.lending = lending != 0;
            backend.window.assign(std::size_t(kWidth) * kHeight, 0x00111111u);
            MakeSurface(c.bitmapWidth, c.bitmapHeight);
            Frame(4);
            EXPECT_TRUE(StretchBlt(windowDC, c.destX, c.destY, c.width, c.height, surface, c.sourceX, c.sourceY,
                                   c.width, c.height, SRCCOPY));
            // Then the bitmap changes in part (the rest of it must stay),
            // then all over; the window shows what it was copied.
            SelectObject(surface, GetStockObject(WHITE_PEN));
            MoveToEx(surface, 0, 1, nullptr);
            LineTo(surface, 9, 7);
            GdiFlush();
            surfaces[lending].assign(std::size_t(c.bitmapWidth) * std::size_t(c.bitmapHeight), 0);
            for (int y = 0; y < c.bitmapHeight; ++y)
                for (int x = 0; x < c.bitmapWidth; ++x)
                    surfaces[lending][std::size_t(y * c.bitmapWidth + x)] = GetPixel(surface, x, y);
            Frame(5);
            GdiFlush();
            results[lending] = WindowNow();
            DropSurface();
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(surfaces[1], surfaces[0]);
    }
}

// Only a one-to-one SRCCOPY goes straight from the memory.
TEST_F(Lent, StretchingAndOtherOperationsCopyAsBefore)
{
    MakeSurface();
    Frame(6);
    EXPECT_TRUE(StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth / 2, kHeight / 2, SRCCOPY));
    EXPECT_TRUE(StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, BLACKNESS));
    EXPECT_TRUE(StretchBlt(windowDC, kWidth, 0, -kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY));
    EXPECT_EQ(backend.presents, 0);
    EXPECT_EQ(backend.drawn, 3);
    DropSurface();
}

// Deleting the bitmap leaves the window with what it shows, and the memory
// goes back.
TEST_F(Lent, ABitmapDeletedWhileShownLeavesItsPixelsInTheWindow)
{
    MakeSurface();
    Frame(7);
    StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
    const COLORREF corner = GetPixel(surface, 0, 0);
    const COLORREF inside = GetPixel(surface, 5, 5);
    DropSurface();
    EXPECT_EQ(backend.givenBack, 1);
    EXPECT_EQ(backend.window[0], PixelOf(corner));
    EXPECT_EQ(backend.window[5 * kWidth + 5], PixelOf(inside));
}

// Without memory to lend, or for a context that is not a window's, the
// bitmap is GDI's own and the copy goes the usual way.
TEST_F(Lent, NoLendingMeansTheUsualCopy)
{
    backend.lending = false;
    MakeSurface();
    Frame(8);
    StretchBlt(windowDC, 0, 0, kWidth, kHeight, surface, 0, 0, kWidth, kHeight, SRCCOPY);
    EXPECT_EQ(backend.presents, 0);
    EXPECT_EQ(backend.drawn, 1);
    DropSurface();
    backend.lending = true;
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP own = CreateCompatibleBitmap(screen, 4, 4);
    EXPECT_EQ(backend.lent, 0);
    DeleteObject(own);
    DeleteDC(screen);
}

} // namespace
#endif
