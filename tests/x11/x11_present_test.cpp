// The X11 backend's presentation without a copy: shared memory lent to a
// bitmap is put straight into the window and reaches the screen as the
// window's own image does; the two trade places without a copy; and the
// backend tells when nobody can see a window (covered, unmapped, display
// off). GoogleTest comes before Xlib, whose None macro it would not survive.
#ifdef JS_HAVE_X11
#include "x11_fixture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const ws_Backend& B = ws_x11Backend;
const HWND kWindow = reinterpret_cast<HWND>(std::uintptr_t{0x20001});
const int kWidth = 61, kHeight = 37; // odd sizes catch pitch mistakes

std::uint32_t Pattern(int x, int y, int frame)
{
    return static_cast<std::uint32_t>(((x * 9 + frame * 40) & 0xFF) << 16 | ((y * 6 + frame) & 0xFF) << 8 |
                                      ((x ^ y) & 0xFF));
}

void Fill(const gdi_Pixels& p, int frame)
{
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            p.bits[y * (p.pitch / 4) + x] = Pattern(x, y, frame);
        }
    }
}

// Events until none has come for quietMs; whether any was for the window.
bool Drain(int quietMs = 200)
{
    bool any = false;
    ws_Event e{};
    while (B.waitEvent(B.now() + static_cast<std::uint64_t>(quietMs), &e)) {
        any = any || e.window == kWindow;
    }
    return any;
}

class X11Present : public X11Fixture {
protected:
    void Start(const std::string& screen, const std::vector<std::string>& extra = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartX(screen, extra));
        ASSERT_TRUE(B.createWindow(kWindow, nullptr, 0, 5, 5, kWidth, kHeight, false, "present"));
        B.showWindow(kWindow, true);
        Drain(100);
    }
    // A 0x00RRGGBB colour as the screen's visual holds it, each channel
    // rounded to its nearest level.
    std::uint32_t Screen(std::uint32_t colour)
    {
        const Visual* v = DefaultVisual(other, DefaultScreen(other));
        auto scale = [](std::uint32_t value, unsigned long mask) {
            int shift = 0;
            while (!((mask >> shift) & 1u)) {
                ++shift;
            }
            const unsigned long levels = mask >> shift;
            return static_cast<std::uint32_t>(((value * levels + 127) / 255) << shift);
        };
        return scale(colour >> 16 & 0xFF, v->red_mask) | scale(colour >> 8 & 0xFF, v->green_mask) |
               scale(colour & 0xFF, v->blue_mask);
    }
    // The whole window as the server shows it, in the visual's pixels.
    std::vector<std::uint32_t> Shown(int width = kWidth, int height = kHeight)
    {
        XSync(x11_Display(), False); // our requests first
        XImage* image = XGetImage(other, x11_WindowOf(kWindow), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> out;
        if (!image) {
            return out;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu));
            }
        }
        XDestroyImage(image);
        return out;
    }
};

// On a 16-bit screen the memory lent is plain memory, converted into the
// window's image when it is presented (and GDI is told so, which joins its
// parts for that).
TEST_F(X11Present, LentMemoryReachesTheScreenAsTheWindowsOwnImageDoes)
{
    for (const char* screen : {"640x480x24", "640x480x16"}) {
        SCOPED_TRACE(screen);
        TearDown();
        other = nullptr;
        Start(screen);
        // Today's path: the frame drawn into the window's image and put.
        gdi_Pixels own{};
        ASSERT_TRUE(B.windowPixels(kWindow, &own));
        Fill(own, 1);
        B.present(kWindow, nullptr);
        const std::vector<std::uint32_t> copied = Shown();
        ASSERT_EQ(copied.size(), std::size_t(kWidth) * kHeight);
        EXPECT_EQ(copied[0], Screen(Pattern(0, 0, 1)));

        // Another frame over the window, then the first one straight from lent memory.
        Fill(own, 2);
        B.present(kWindow, nullptr);
        gdi_Pixels lent{};
        void* token = nullptr;
        ASSERT_TRUE(B.lendPixels(kWindow, kWidth, kHeight, &lent, &token));
        ASSERT_EQ(lent.width, kWidth);
        ASSERT_GE(lent.pitch, kWidth * 4);
        ASSERT_NE(B.convertsPixels, nullptr);
        EXPECT_EQ(B.convertsPixels(token), std::string(screen).ends_with("x16"));
        Fill(lent, 1);
        const RECT whole{0, 0, kWidth, kHeight};
        ASSERT_TRUE(B.presentPixels(token, kWindow, 0, 0, &whole, nullptr, 0));
        EXPECT_EQ(Shown(), copied);
        // The window's own image was not touched.
        ASSERT_TRUE(B.windowPixels(kWindow, &own));
        EXPECT_EQ(own.bits[0], Pattern(0, 0, 2));

        // Part of it, from elsewhere in the memory, clipped by the window.
        B.awaitPixels(token);
        Fill(lent, 3);
        const RECT part{40, 30, 90, 90};
        ASSERT_TRUE(B.presentPixels(token, kWindow, 5, 2, &part, nullptr, 0));
        const std::vector<std::uint32_t> shown = Shown();
        EXPECT_EQ(shown[30 * kWidth + 40], Screen(Pattern(5, 2, 3)));
        EXPECT_EQ(shown[36 * kWidth + 60], Screen(Pattern(25, 8, 3)));
        EXPECT_EQ(shown[29 * kWidth + 40], Screen(Pattern(40, 29, 1)));
        EXPECT_EQ(shown[30 * kWidth + 39], Screen(Pattern(39, 30, 1)));

        // Trading places: the window's image holds the lent frame, the lent
        // memory is the image's old memory, and a put of the window's own
        // image shows the lent frame.
        gdi_Pixels traded{};
        ASSERT_TRUE(B.exchangePixels(token, kWindow, &traded));
        EXPECT_EQ(traded.bits[0], Pattern(0, 0, 2));
        ASSERT_TRUE(B.windowPixels(kWindow, &own));
        EXPECT_EQ(own.bits[0], Pattern(0, 0, 3));
        Fill(traded, 4);
        B.present(kWindow, nullptr);
        EXPECT_EQ(Shown()[0], Screen(Pattern(0, 0, 3)));
        ASSERT_TRUE(B.presentPixels(token, kWindow, 0, 0, &whole, nullptr, 0));
        EXPECT_EQ(Shown()[kWidth + 1], Screen(Pattern(1, 1, 4)));
        // Memory of another size does not trade.
        gdi_Pixels small{};
        void* smallToken = nullptr;
        ASSERT_TRUE(B.lendPixels(kWindow, 8, 8, &small, &smallToken));
        EXPECT_FALSE(B.exchangePixels(smallToken, kWindow, &small));
        B.giveBackPixels(smallToken);
        B.giveBackPixels(token);
        B.destroyWindow(kWindow);
    }
}

// Where the window still shows the memory's last presentation from the same
// place, only the parts said to have changed are put; anywhere else (the
// window's own image put since, another memory shown, another place, the
// memory shown in another window since) all of it is, whatever is said to
// have changed.
TEST_F(X11Present, OnlyWhatChangedIsPutWhereTheWindowStillShowsTheLastPresentation)
{
    for (const char* screen : {"640x480x24", "640x480x16"}) {
        SCOPED_TRACE(screen);
        TearDown();
        other = nullptr;
        Start(screen);
        const HWND kSecond = reinterpret_cast<HWND>(std::uintptr_t{0x20002});
        ASSERT_TRUE(B.createWindow(kSecond, nullptr, 0, 100, 5, kWidth, kHeight, false, "second"));
        B.showWindow(kSecond, true);
        Drain(100);
        // Memory wider than the window, so it can be shown from two places.
        const int memoryWidth = kWidth + 3;
        gdi_Pixels lent{};
        void* token = nullptr;
        ASSERT_TRUE(B.lendPixels(kWindow, memoryWidth, kHeight, &lent, &token));
        const RECT whole{0, 0, kWidth, kHeight};
        const RECT changed[] = {{10, 5, 30, 20}, {50, 30, 90, 90}, {-5, 33, 3, 40}};
        // The window shows frame `inside` inside the changed parts, `outside`
        // elsewhere, from column `from` of the memory.
        auto expect = [&](int inside, int outside, int from = 0) {
            const std::vector<std::uint32_t> shown = Shown();
            ASSERT_EQ(shown.size(), std::size_t(kWidth) * kHeight);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    bool in = false;
                    for (const RECT& r : changed) {
                        in = in || (x + from >= r.left && x + from < r.right && y >= r.top && y < r.bottom);
                    }
                    wrong += shown[std::size_t(y * kWidth + x)] != Screen(Pattern(x + from, y, in ? inside : outside));
                }
            }
            EXPECT_EQ(wrong, 0) << "frame " << inside << " in the changed parts, " << outside << " elsewhere";
        };
        auto next = [&](int frame) {
            B.awaitPixels(token);
            Fill(lent, frame);
        };
        auto show = [&](HWND window, int from, const RECT* parts) {
            return B.presentPixels(token, window, from, 0, &whole, parts, parts ? 3 : 0);
        };
        next(1);
        ASSERT_TRUE(show(kWindow, 0, changed)); // shown for the first time
        expect(1, 1);
        next(2);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(2, 1);
        next(3);
        ASSERT_TRUE(show(kWindow, 0, nullptr)); // anything may have changed
        expect(3, 3);

        // The window's own image put over it.
        gdi_Pixels own{};
        ASSERT_TRUE(B.windowPixels(kWindow, &own));
        Fill(own, 4);
        B.present(kWindow, nullptr);
        next(5);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(5, 5);

        // Another memory shown in between.
        gdi_Pixels second{};
        void* secondToken = nullptr;
        ASSERT_TRUE(B.lendPixels(kWindow, kWidth, kHeight, &second, &secondToken));
        Fill(second, 6);
        ASSERT_TRUE(B.presentPixels(secondToken, kWindow, 0, 0, &whole, nullptr, 0));
        next(7);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(7, 7);
        B.giveBackPixels(secondToken);

        // Shown from another place, then from the first one again.
        next(8);
        ASSERT_TRUE(show(kWindow, 2, changed));
        expect(8, 8, 2);
        next(9);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(9, 9);

        // Shown in the other window since: this one is a presentation behind.
        next(10);
        ASSERT_TRUE(show(kSecond, 0, changed));
        next(11);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(11, 11);
        next(12);
        ASSERT_TRUE(show(kWindow, 0, changed));
        expect(12, 11);
        B.giveBackPixels(token);
        B.destroyWindow(kSecond);
        B.destroyWindow(kWindow);
    }
}

// Many changed parts, overlapping one another and the window's edges: the
// window shows the new frame in each part and the last one everywhere else,
// also from another column of the memory and when the parts change from one
// frame to the next. Small parts on every row cost the server more than
// the whole frame: then the whole frame is put, where it is put from the
// memory as it is (on a 16-bit screen what is put is first converted, which
// costs more for each pixel than the server's copy).
TEST_F(X11Present, ManyChangedPartsShowTheNewFrameInThemAndOnlyThere)
{
    const struct {
        const char* screen;
        bool wholeForManyRows;
    } screens[] = {{"640x480x24", true}, {"640x480x16", false}};
    for (const auto& [screen, wholeForManyRows] : screens) {
        SCOPED_TRACE(screen);
        TearDown();
        other = nullptr;
        Start(screen);
        // Large enough that a few dozen parts cost less than all of it.
        const int width = 600, height = 400;
        B.destroyWindow(kWindow);
        ASSERT_TRUE(B.createWindow(kWindow, nullptr, 0, 0, 0, width, height, false, "large"));
        B.showWindow(kWindow, true);
        Drain(100);
        const int memoryWidth = width + 7;
        gdi_Pixels lent{};
        void* token = nullptr;
        ASSERT_TRUE(B.lendPixels(kWindow, memoryWidth, height, &lent, &token));
        const RECT whole{0, 0, width, height};
        // What the window should show, in GDI's pixels.
        std::vector<std::uint32_t> model(std::size_t(width) * height);
        std::uint32_t seed = 12345;
        auto below = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % unsigned(n));
        };
        auto check = [&] {
            const std::vector<std::uint32_t> shown = Shown(width, height);
            ASSERT_EQ(shown.size(), model.size());
            int wrong = 0;
            for (std::size_t i = 0; i < model.size(); ++i) {
                wrong += shown[i] != Screen(model[i]);
            }
            EXPECT_EQ(wrong, 0);
        };
        for (int frame = 1; frame <= 9; ++frame) {
            SCOPED_TRACE(frame);
            const int from = frame <= 4 ? 0 : 5;
            B.awaitPixels(token);
            Fill(lent, frame);
            std::vector<RECT> parts;
            const int count = frame % 2 ? 40 : 3;
            for (int i = 0; i < count; ++i) {
                const int left = below(memoryWidth + 40) - 20, top = below(height + 40) - 20;
                parts.push_back(RECT{left, top, left + 1 + below(60), top + 1 + below(40)});
            }
            parts.push_back(RECT{20, 10, 20, 30}); // empty
            // Shown anew, or a pixel on every row: all of it is put.
            const bool all = frame == 1 || frame == 5 || (frame == 9 && wholeForManyRows);
            if (frame == 9) {
                parts.clear();
                for (int y = 0; y < height; ++y) {
                    parts.push_back(RECT{from + y % 7, y, from + y % 7 + 1, y + 1});
                }
            }
            ASSERT_TRUE(B.presentPixels(token, kWindow, from, 0, &whole, parts.data(), int(parts.size())));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    bool in = all;
                    for (const RECT& r : parts) {
                        in = in || (x + from >= r.left && x + from < r.right && y >= r.top && y < r.bottom);
                    }
                    if (in) {
                        model[std::size_t(y * width + x)] = Pattern(x + from, y, frame);
                    }
                }
            }
            check();
        }
        B.giveBackPixels(token);
        B.destroyWindow(kWindow);
    }
}

// Where the server cannot read our memory and GDI's pixels are the
// image's own, nothing is lent and the copy goes as before.
TEST_F(X11Present, NothingIsLentWithoutSharedMemory)
{
    const struct {
        const char* what;
        const char* screen;
        std::vector<std::string> extra;
    } cases[] = {
        {"no shared memory", "640x480x24", {"-extension", "MIT-SHM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        other = nullptr;
        Start(c.screen, c.extra);
        gdi_Pixels lent{};
        void* token = nullptr;
        EXPECT_FALSE(B.lendPixels(kWindow, kWidth, kHeight, &lent, &token));
        B.destroyWindow(kWindow);
    }
}

TEST_F(X11Present, AWindowCoveredOrUnmappedIsNotSeenAndSaysWhenItIsAgain)
{
    Start("640x480x24");
    EXPECT_TRUE(B.windowSeen(kWindow));
    // Covered all over by another client's window.
    Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(other, cover);
    XSync(other, False);
    Drain();
    EXPECT_FALSE(B.windowSeen(kWindow));
    // Uncovered: seen, and the backend reports it so the window is painted now.
    XUnmapWindow(other, cover);
    XSync(other, False);
    EXPECT_TRUE(Drain());
    EXPECT_TRUE(B.windowSeen(kWindow));
    // Partly covered is still seen.
    XMoveWindow(other, cover, 40, 30);
    XMapRaised(other, cover);
    XSync(other, False);
    Drain();
    EXPECT_TRUE(B.windowSeen(kWindow));
    XDestroyWindow(other, cover);
    XSync(other, False);
    Drain();

    // Unmapped behind our back (as a window manager does), then mapped again.
    XUnmapWindow(other, x11_WindowOf(kWindow));
    XSync(other, False);
    Drain();
    EXPECT_FALSE(B.windowSeen(kWindow));
    XMapWindow(other, x11_WindowOf(kWindow));
    XSync(other, False);
    EXPECT_TRUE(Drain());
    EXPECT_TRUE(B.windowSeen(kWindow));
    B.destroyWindow(kWindow);
}

// The display switched off (DPMS) hides every window; on again, they are
// seen within the half second between two questions to the server.
TEST_F(X11Present, AWindowIsNotSeenWhileTheDisplayIsOff)
{
    Start("640x480x24");
    if (!x11_DpmsCapable(other)) {
        // Xvfb on Debian 12 is built without the DPMS extension.
        std::printf("DPMS: this X server has no DPMS extension; xset dpms force off cannot be tried here\n");
        RunShell("xset dpms force off 2>/dev/null");
        EXPECT_TRUE(B.windowSeen(kWindow));
        return;
    }
    ASSERT_EQ(RunShell("xset dpms force off"), 0);
    x11_SleepMs(600);
    EXPECT_FALSE(B.windowSeen(kWindow));
    ASSERT_EQ(RunShell("xset dpms force on"), 0);
    x11_SleepMs(600);
    EXPECT_TRUE(B.windowSeen(kWindow));
    B.destroyWindow(kWindow);
}

} // namespace
#endif
