// Bitmaps in memory a backend lends: a one-to-one SRCCOPY into their window
// is presented straight from that memory, and the window's own pixels are
// what the copy would have made whenever someone looks at them, whether
// lending is on or off.
#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#include "platform/gdi/raster.h"

#include "platform/win32.h"
#include "tests/support/dib32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

HWND const ourWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4343));
const int kWidth = 12, kHeight = 9;

struct Memory {
    std::vector<std::uint32_t> pixels;
};

// A backend of the test's own: the window's pixels, lent memory, and a
// count of every entry used.
//
// It also keeps what a display would show of the window: a put of the
// window's own pixels, or of lent memory (all of it, or the parts said to
// have changed when the window still shows that memory's last presentation
// from the same place, as a backend may).
struct Backend {
    bool lending = true;
    bool exchanging = true;
    bool converting = false; // as a backend that converts what it presents
    int width = kWidth, height = kHeight;
    std::vector<std::uint32_t> window;
    int lent = 0, givenBack = 0, awaited = 0, presents = 0, exchanges = 0, drawn = 0, pixelCalls = 0;
    RECT lastPresent{};
    int lastSourceX = 0, lastSourceY = 0;
    std::vector<std::uint32_t> screen;
    const void* shownFrom = nullptr; // with the geometry of that presentation
    RECT shownArea{};
    int shownX = 0, shownY = 0;
    long long pixelsPut = 0;
    int lastChangedCount = 0; // as GDI gave them
} backend;

bool Pixels(HWND window, gdi_Pixels* out)
{
    if (window != ourWindow)
        return false;
    ++backend.pixelCalls;
    *out = {backend.window.data(), backend.width, backend.height, backend.width * 4};
    return true;
}

void Drawn(HWND, const RECT* area)
{
    ++backend.drawn;
    if (backend.screen.empty())
        return;
    backend.shownFrom = nullptr;
    for (long y = std::max<long>(area->top, 0); y < std::min<long>(area->bottom, backend.height); ++y)
        for (long x = std::max<long>(area->left, 0); x < std::min<long>(area->right, backend.width); ++x)
            backend.screen[std::size_t(y * backend.width + x)] = backend.window[std::size_t(y * backend.width + x)];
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

bool Present(void* token, HWND window, int sourceX, int sourceY, const RECT* destination, const RECT* changed,
             int changedCount)
{
    if (window != ourWindow)
        return false;
    ++backend.presents;
    backend.lastChangedCount = changed ? changedCount : 0;
    backend.lastPresent = *destination;
    backend.lastSourceX = sourceX;
    backend.lastSourceY = sourceY;
    if (backend.screen.empty())
        return true;
    const Memory* memory = static_cast<const Memory*>(token);
    const bool same = backend.shownFrom == token && std::memcmp(&backend.shownArea, destination, sizeof(RECT)) == 0 &&
                      backend.shownX == sourceX && backend.shownY == sourceY;
    const RECT all = {sourceX, sourceY, sourceX + destination->right - destination->left,
                      sourceY + destination->bottom - destination->top};
    if (!same || !changed) {
        changed = &all;
        changedCount = 1;
    }
    const int memoryWidth = int(memory->pixels.size()) / backend.height;
    for (int i = 0; i < changedCount; ++i)
        for (long y = std::max(changed[i].top, all.top); y < std::min(changed[i].bottom, all.bottom); ++y)
            for (long x = std::max(changed[i].left, all.left); x < std::min(changed[i].right, all.right); ++x) {
                const long wx = destination->left + x - sourceX, wy = destination->top + y - sourceY;
                if (wx < 0 || wy < 0 || wx >= backend.width || wy >= backend.height)
                    continue;
                backend.screen[std::size_t(wy * backend.width + wx)] = memory->pixels[std::size_t(y * memoryWidth + x)];
                ++backend.pixelsPut;
            }
    backend.shownFrom = token;
    backend.shownArea = *destination;
    backend.shownX = sourceX;
    backend.shownY = sourceY;
    return true;
}

bool Exchange(void* token, HWND window, gdi_Pixels* out)
{
    Memory* memory = static_cast<Memory*>(token);
    if (!backend.exchanging || window != ourWindow || memory->pixels.size() != backend.window.size())
        return false;
    memory->pixels.swap(backend.window);
    *out = {memory->pixels.data(), backend.width, backend.height, backend.width * 4};
    ++backend.exchanges;
    return true;
}

bool Converts(void*)
{
    return backend.converting;
}

// A DIB section of our own in a memory context, which the same calls draw
// into at once, to compare with.
struct Reference {
    Reference(int width, int height)
        : dc(CreateCompatibleDC(nullptr)), bitmap(dib32::Section(dc, width, height, &bits)),
          previous(bitmap ? SelectObject(dc, bitmap) : nullptr)
    {
    }
    ~Reference()
    {
        if (bitmap) {
            SelectObject(dc, previous);
            DeleteObject(bitmap);
        }
        DeleteDC(dc);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    HDC dc;
    std::uint32_t* bits = nullptr;
    HBITMAP bitmap;
    HGDIOBJ previous;
};

const gdi_WindowHooks hooks = {Pixels, Drawn, Lend, GiveBack, BeforeWrite, Present, Exchange, Converts};

class Lent : public testing::Test {
protected:
    void SetUp() override { Reset(kWidth, kHeight); }
    void Reset(int width, int height)
    {
        gdi_DeleteWindowDC(windowDC);
        backend = Backend{};
        backend.width = width;
        backend.height = height;
        backend.window.assign(std::size_t(width) * std::size_t(height), 0x00111111u);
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
    BITMAPINFO info = dib32::Info32(kWidth, kHeight);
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
    BITMAPINFO info = dib32::Info32(kWidth, kHeight);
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
    EXPECT_EQ(backend.window[0], dib32::Pixel(corner));
    EXPECT_EQ(backend.window[5 * kWidth + 5], dib32::Pixel(inside));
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

// Frame after frame, only what changed since the last presentation need go
// to the display again.
// Random frames as the saver draws them (a box over everything, then
// figures anywhere, long lines included), and everything else that changes
// the pixels or what the window shows: a new background, figures without a
// background, single pixels, frames nobody presents, drawing into the window
// itself, a presentation of another part, the window's pixels looked at.
// The same calls go to a DIB section of our own, drawn at once. After every
// presentation the display shows exactly the bitmap, and the bitmap is
// exactly the DIB section; the window's own pixels are too when looked at.
TEST_F(Lent, OnlyWhatChangedIsPresentedAgainAndTheDisplayAlwaysShowsTheBitmap)
{
    const int width = 203, height = 131;
    Reset(width, height);
    backend.screen.assign(std::size_t(width) * height, 0x00ABCDEFu);
    MakeSurface(width, height);
    BITMAPINFO info = dib32::Info32(width, height);
    const Reference reference(width, height);
    ASSERT_NE(reference.bitmap, nullptr);
    HDC referenceDC = reference.dc;
    const std::uint32_t* expected = reference.bits;
    std::mt19937 random(20261220);
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    auto anywhere = [&](int size) { return below(size + 80) - 40; };
    auto both = [&](auto draw) {
        draw(surface);
        draw(referenceDC);
    };
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    bool dark = true;
    long long steady = 0, steadyPut = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        SCOPED_TRACE(frame);
        const int event = below(40);
        if (event == 0)
            dark = !dark;
        const bool background = event != 1;
        if (background) {
            both([&](HDC dc) {
                SelectObject(dc, GetStockObject(BLACK_PEN));
                SelectObject(dc, GetStockObject(dark ? BLACK_BRUSH : WHITE_BRUSH));
                Rectangle(dc, 0, 0, width, height);
            });
        }
        both([&](HDC dc) { SelectObject(dc, GetStockObject(NULL_BRUSH)); });
        const int figures = below(8);
        for (int f = 0; f < figures; ++f) {
            HPEN pen = CreatePen(PS_SOLID, 0, RGB(below(256), below(256), below(256)));
            const int x = anywhere(width), y = anywhere(height);
            const int kind = below(4);
            const int x1 = kind == 0 ? anywhere(width) : x + below(9) - 4;
            const int y1 = kind == 0 ? anywhere(height) : y + below(9) - 4;
            const int w = below(30), h = below(30);
            both([&](HDC dc) {
                HGDIOBJ old = SelectObject(dc, pen);
                switch (kind) {
                case 0: // a long line, most often across much of the bitmap
                case 1:
                    MoveToEx(dc, x, y, nullptr);
                    LineTo(dc, x1, y1);
                    break;
                case 2: Ellipse(dc, x, y, x + w, y + h); break;
                default: Rectangle(dc, x, y, x + w, y + h); break;
                }
                SelectObject(dc, old);
            });
            DeleteObject(pen);
        }
        if (event == 2) {
            const int x = below(width), y = below(height);
            both([&](HDC dc) { SetPixel(dc, x, y, RGB(1, 2, 3)); });
        }
        if (event == 3) {
            // Drawn into the window: it no longer shows the bitmap as it was.
            SelectObject(windowDC, GetStockObject(WHITE_PEN));
            MoveToEx(windowDC, 0, below(height), nullptr);
            LineTo(windowDC, width, below(height));
        }
        if (event == 4 || event == 5)
            continue; // nobody looks at this frame
        const bool part = event == 6;
        const long long before = backend.pixelsPut;
        if (part)
            StretchBlt(windowDC, 10, 10, 50, 40, surface, 30, 20, 50, 40, SRCCOPY);
        StretchBlt(windowDC, 0, 0, width, height, surface, 0, 0, width, height, SRCCOPY);
        ASSERT_EQ(GetDIBits(surface, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS), height);
        GdiFlush();
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), expected));
        ASSERT_EQ(backend.screen, pixels);
        if (event == 7) {
            ASSERT_EQ(WindowNow(), pixels);
        }
        if (background && event > 7 && frame > 0) {
            ++steady;
            steadyPut += backend.pixelsPut - before;
        }
    }
    // Frames put only a small part of the bitmap: 14% of it on average
    // here, 57% when every change is put as one rectangle.
    ASSERT_GT(steady, 1500);
    EXPECT_LT(double(steadyPut) / double(steady), 0.25 * width * height);
    DropSurface();
}

// A put costs a display about as much as a thousand pixels, and each of its
// rows some more: thin figures side by side on the same rows are presented
// as one part, the same figures one above the other on rows of their own
// as two. A backend that converts what it presents pays for every pixel
// of a part: for it, the same figures side by side stay two parts.
TEST_F(Lent, ThinFiguresSideBySideOnTheSameRowsArePresentedAsOnePart)
{
    const int width = 200, height = 150;
    const struct {
        const char* what;
        int secondX, firstBottom, secondTop;
        bool converting;
        int parts;
    } cases[] = {
        {"side by side", 40, 120, 20, false, 1},
        {"one above the other", 8, 50, 90, false, 2},
        {"side by side, converted", 40, 120, 20, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(width, height);
        backend.converting = c.converting;
        backend.screen.assign(std::size_t(width) * height, 0);
        MakeSurface(width, height);
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        BITMAPINFO info = dib32::Info32(width, height);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            SelectObject(surface, GetStockObject(BLACK_PEN));
            SelectObject(surface, GetStockObject(BLACK_BRUSH));
            Rectangle(surface, 0, 0, width, height);
            SelectObject(surface, GetStockObject(WHITE_PEN));
            MoveToEx(surface, 50 + n, 20, nullptr);
            LineTo(surface, 50 + n, c.firstBottom);
            MoveToEx(surface, 50 + c.secondX + n, c.secondTop, nullptr);
            LineTo(surface, 50 + c.secondX + n, 140);
            BitBlt(windowDC, 0, 0, width, height, surface, 0, 0, SRCCOPY);
            ASSERT_EQ(GetDIBits(surface, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS), height);
            ASSERT_EQ(backend.screen, pixels);
            if (n > 1) {
                EXPECT_EQ(backend.lastChangedCount, c.parts);
            }
        }
        DropSurface();
    }
}

// Frames drawn anew only where they change, on a bitmap of several bands of
// rows: the figures the memory holds are taken out, or the rectangles
// around them filled, and the frame is the one drawn whole every time.
// Figures cross the bands' edges and the bitmap's, side by side on the same
// rows; ellipses come in new sizes, some frames with no memory for their
// shapes (then a box around each is taken out).
TEST_F(Lent, FramesDrawnInPartAreTheFramesDrawnWhole)
{
    const int width = 1024, height = 600; // bands of 256 rows
    const struct {
        const char* what;
        COLORREF pen, brush;
        int sameBoxes; // figures every frame starts with after the background
        bool shortOfMemory;
    } cases[] = {
        {"a background of one pixel", RGB(0, 0, 0), RGB(0, 0, 0), 0, false},
        {"its outline in another pixel", RGB(0, 0, 0), RGB(255, 255, 255), 0, false},
        {"the same figures in front of it", RGB(0, 0, 0), RGB(0, 0, 0), 12, false},
        {"no memory for the shapes", RGB(0, 0, 0), RGB(0, 0, 0), 0, true},
    };
    static bool refusing = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(width, height);
        MakeSurface(width, height);
        BITMAPINFO info = dib32::Info32(width, height);
        const Reference reference(width, height);
        ASSERT_NE(reference.bitmap, nullptr);
        HDC referenceDC = reference.dc;
        const std::uint32_t* expected = reference.bits;
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        std::mt19937 random(20261230);
        auto below = [&](int n) { return int(random() % unsigned(n)); };
        const long partsBefore = gdi_PartRedrawCount();
        HPEN outline = CreatePen(PS_SOLID, 0, c.pen);
        HBRUSH fill = CreateSolidBrush(c.brush);
        const int frames = 40;
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(frame);
            struct Figure {
                int kind, x0, y0, x1, y1;
                COLORREF color;
            };
            std::vector<Figure> figures;
            for (int i = 0; i < c.sameBoxes; ++i)
                figures.push_back({2, 40 + 70 * i, 250 + 3 * i, 90 + 70 * i, 270 + 3 * i, RGB(20 * i, 100, 50)});
            // Long thin lines side by side down every band, one at each
            // side of the bitmap, moving a little from frame to frame.
            for (int i = 0; i < 12; ++i) {
                const int x = 30 + 80 * i + below(3);
                figures.push_back({0, x, -20 + below(5), x + below(7) - 3, height + 20 - below(5), RGB(255, below(256), 0)});
            }
            figures.push_back({0, 0, below(40), below(3), height - 1, RGB(0, 255, 0)});
            figures.push_back({0, width - 1, height - 1 - below(40), width - 1 - below(3), 0, RGB(0, 255, 255)});
            figures.push_back({0, -30, 255 + below(3), width + 30, 257 - below(3), RGB(9, 9, 250)});
            // Ellipses and boxes over the bands' edges and the bitmap's,
            // in sizes of their own each frame.
            for (int i = 0; i < 10; ++i) {
                const int x = below(width + 60) - 30, y = (i % 3 + 1) * 256 - 20 + below(30);
                const int w = 8 + below(60) + frame, h = 10 + below(50) + frame;
                figures.push_back({1 + (i == 9 ? 2 : 0) + (i == 4), x, y, x + w, y + h, RGB(below(256), 200, below(256))});
            }
            figures.push_back({1, below(20) - 10, height - 15 + below(5), 50 + below(20), height + 10, RGB(200, 0, 200)});
            auto draw = [&](HDC dc) {
                SelectObject(dc, outline);
                SelectObject(dc, fill);
                Rectangle(dc, 0, 0, width, height);
                for (const Figure& f : figures) {
                    HPEN pen = CreatePen(PS_SOLID, 0, f.color);
                    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
                    HGDIOBJ oldPen = SelectObject(dc, pen);
                    // Kind 3: an ellipse filled; 1: outline only; 2: a box.
                    HGDIOBJ oldBrush = SelectObject(dc, f.kind == 3 || f.kind == 2 ? brush : GetStockObject(NULL_BRUSH));
                    switch (f.kind) {
                    case 0:
                        MoveToEx(dc, f.x0, f.y0, nullptr);
                        LineTo(dc, f.x1, f.y1);
                        break;
                    case 2: Rectangle(dc, f.x0, f.y0, f.x1, f.y1); break;
                    default: Ellipse(dc, f.x0, f.y0, f.x1, f.y1); break;
                    }
                    SelectObject(dc, oldPen);
                    SelectObject(dc, oldBrush);
                    DeleteObject(pen);
                    DeleteObject(brush);
                }
            };
            draw(surface);
            draw(referenceDC);
            if (c.shortOfMemory && frame % 2 == 1) {
                // No shape of a new size can be worked out: after memory was
                // given back, nothing else can wait either (each figure is
                // drawn at once); else the bands are drawn.
                refusing = true;
                gdi_SetAllocationHook([](std::size_t bytes) { return !refusing || bytes < 64; });
            }
            GdiFlush();
            refusing = false;
            gdi_SetAllocationHook(nullptr);
            BitBlt(windowDC, 0, 0, width, height, surface, 0, 0, SRCCOPY);
            ASSERT_EQ(GetDIBits(surface, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS), height);
            GdiFlush();
            ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), expected));
            if (c.shortOfMemory && frame % 4 == 0)
                gdi_ReleaseMemory();
        }
        EXPECT_GT(gdi_PartRedrawCount() - partsBefore, frames - 8);
        DeleteObject(outline);
        DeleteObject(fill);
        DropSurface();
    }
}

// Figures taken out band by band where there is no memory for an ellipse's
// shape: its whole box is taken out, and the pixels are those of drawing
// the new figures on the background alone.
TEST(TakenOut, AnEllipseWithoutMemoryForItsShapeTakesItsBox)
{
    const int width = 300, height = 900; // bands of 873 rows
    const std::uint32_t background = 0x000010u;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height), expected(pixels.size());
    const gdi_Target target = {pixels.data(), width, height, width};
    const gdi_Target reference = {expected.data(), width, height, width};
    auto ellipse = [](long long x, long long y, long long w, long long h, std::uint32_t pixel) {
        return gdi_Op{gdi_Op::Ellipse, true, false, pixel, 0, x, y, x + w, y + h};
    };
    // Held: large ellipses over both bands, drawn while there was memory.
    std::vector<gdi_Op> held = {gdi_Op{gdi_Op::Box, false, false, background, 0, 0, 0, width, height}};
    for (int i = 0; i < 8; ++i)
        held.push_back(ellipse(10 + 7 * i, 20 + 100 * i, 200 + i, 400 + 3 * i, 0xFF0000u + unsigned(i)));
    for (const gdi_Op& op : held)
        gdi_DrawOp(op, target);
    // The new figures: one small ellipse and a line, drawn once with memory
    // so that all but the held shapes' room is there.
    gdi_Batch batch;
    batch.ops = {held[0], ellipse(100, 860, 9, 11, 0x00FF00u),
                 gdi_Op{gdi_Op::Line, false, false, 0x0000FFu, 0, 5, 5, 290, 895}};
    gdi_ReleaseRasterMemory();
    {
        // Room for as many figures and band lists as the drawing below.
        std::vector<std::uint32_t> scratch(pixels.size());
        const gdi_Target elsewhere = {scratch.data(), width, height, width};
        gdi_Batch primer = batch;
        for (int i = 0; i < 20; ++i)
            primer.ops.push_back(gdi_Op{gdi_Op::Line, false, false, 1, 0, 3 * i, 0, 3 * i, height});
        gdi_FlushBatch(primer, elsewhere, 0);
    }
    for (const gdi_Op& op : batch.ops)
        gdi_DrawOp(op, reference);
    static bool refusing = true;
    gdi_SetAllocationHook([](std::size_t bytes) { return !refusing || bytes < 64; });
    const gdi_Erase erase = {&held, 1, background};
    gdi_FlushBatch(batch, target, 1, &erase);
    refusing = false;
    gdi_SetAllocationHook(nullptr);
    EXPECT_EQ(pixels, expected);
}

} // namespace
#endif
