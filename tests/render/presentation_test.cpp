// The saver's frames on the headless backend, presented straight from
// surface 0's lent memory or copied into the window as before: the same
// pixels reach the window either way, and a window nobody sees gets no
// repaint while the scene goes on exactly as when every frame is shown.
#ifndef _WIN32
#include "platform/backends/headless/headless.h"
#include "render/surface.h"
#include "sim/enemies.h"
#include "tests/robust/robust_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const int kWidth = 96, kHeight = 64;

// What a frame leaves behind: the scene and the window's pixels.
struct Frame {
    std::uint64_t pixels;
    double playerX, playerY;
    std::int32_t carry, calls, enemies, shots, cooldown;
    bool operator==(const Frame&) const = default;
};

std::uint64_t WindowHash(HWND window)
{
    gdi_Pixels pixels{};
    if (!headless_WindowPixels(window, &pixels) || !pixels.bits) {
        return 0;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < pixels.height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(pixels.bits) + std::size_t(y) * pixels.pitch;
        for (int x = 0; x < pixels.width * 4; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

class Presentation : public testing::Test {
protected:
    void SetUp() override { robust::RegisterSaverClass(); }
    void TearDown() override
    {
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
        headless_SetLending(true);
        robust::Restore();
    }

    // frames of the saver with keys held; seen(frame) says whether anyone
    // sees the window during it. Repaints come from the message queue.
    std::vector<Frame> Run(bool lending, int frames, bool (*seen)(int) = nullptr)
    {
        headless_SetLending(lending);
        robust::FreshScene(kWidth, kHeight);
        window = robust::CreateSaver(kWidth, kHeight, WS_POPUP | WS_VISIBLE);
        EXPECT_NE(window, nullptr);
        std::vector<Frame> out;
        for (int frame = 0; frame < frames && window != nullptr; ++frame) {
            const bool visible = seen == nullptr || seen(frame);
            headless_SetSeen(window, visible);
            robust::HoldKeys({'A', frame % 50 < 25 ? VK_LEFT : VK_UP, frame % 30 < 10 ? VK_CONTROL : VK_SHIFT});
            const int presentsBefore = headless_PresentCount(window);
            robust::Tick(window);
            if (frame % 7 == 0) {
                SpawnEnemy();
            }
            robust::DrainQueue();
            UpdateWindow(window);
            if (!visible) {
                EXPECT_EQ(headless_PresentCount(window), presentsBefore) << "frame " << frame;
            }
            out.push_back(Frame{visible ? WindowHash(window) : 0, playerX, playerY, randomCarry, randomCallCount,
                                enemyCount, shotCount, fireCooldown});
            if (frame % 30 == 29) {
                robust::fixedSeconds += 1;
            }
        }
        DestroyWindow(window);
        window = nullptr;
        return out;
    }

    HWND window = nullptr;
};

TEST_F(Presentation, FramesStraightFromTheSurfaceReachTheWindowAsTheCopyDoes)
{
    const int lentBefore = headless_LentPresentCount();
    const std::vector<Frame> copied = Run(false, 120);
    EXPECT_EQ(headless_LentPresentCount(), lentBefore);
    const std::vector<Frame> straight = Run(true, 120);
    EXPECT_EQ(headless_LentPresentCount(), lentBefore + 120);
    ASSERT_EQ(straight.size(), copied.size());
    for (std::size_t i = 0; i < copied.size(); ++i) {
        ASSERT_EQ(straight[i], copied[i]) << "frame " << i;
    }
    // Surface 0's memory went back with the window.
    EXPECT_EQ(headless_LentCount(), 0);
}

bool SeenOutside40To99(int frame)
{
    return frame < 40 || frame >= 100;
}

TEST_F(Presentation, AWindowNobodySeesIsNotPaintedAndTheSceneGoesOnTheSame)
{
    for (bool lending : {true, false}) {
        SCOPED_TRACE(lending ? "lent" : "copied");
        const std::vector<Frame> everyFrame = Run(lending, 140);
        const std::vector<Frame> hidden = Run(lending, 140, SeenOutside40To99);
        ASSERT_EQ(hidden.size(), everyFrame.size());
        for (std::size_t i = 0; i < everyFrame.size(); ++i) {
            Frame expected = everyFrame[i];
            if (!SeenOutside40To99(int(i))) {
                expected.pixels = 0;
            }
            ASSERT_EQ(hidden[i], expected) << "frame " << i;
        }
    }
}

// Seen again, the window is painted at once with the frame of the moment.
TEST_F(Presentation, PaintingComesBackWithTheFirstFrameSeenAgain)
{
    headless_SetLending(true);
    robust::FreshScene(kWidth, kHeight);
    window = robust::CreateSaver(kWidth, kHeight, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    robust::DrainQueue();
    headless_SetSeen(window, false);
    const int before = headless_PresentCount(window);
    for (int frame = 0; frame < 5; ++frame) {
        robust::Tick(window);
        robust::DrainQueue();
        UpdateWindow(window);
    }
    EXPECT_EQ(headless_PresentCount(window), before);
    headless_SetSeen(window, true);
    robust::DrainQueue();
    EXPECT_EQ(headless_PresentCount(window), before + 1);
}

// What the screen shows after each presentation is the whole frame, over
// many frames of a scene that grows busy: presentations put only what
// changed while that is less than all of it, and that is always enough. The
// surface is drawn anew only where it changes, while that is a small part
// of it, and its frames are those of drawing every frame whole.
TEST_F(Presentation, TheScreenShowsTheWholeFrameAfterEveryPresentation)
{
    const int width = 1280, height = 720, frames = 600;
    auto run = [&](bool lending, std::vector<std::uint64_t>* hashes, int* partial) {
        headless_SetLending(lending);
        headless_KeepShown(true);
        robust::FreshScene(width, height);
        window = robust::CreateSaver(width, height, WS_POPUP | WS_VISIBLE);
        ASSERT_NE(window, nullptr);
        std::vector<std::uint32_t> shown;
        for (int frame = 0; frame < frames; ++frame) {
            robust::HoldKeys({'A', frame % 50 < 25 ? VK_LEFT : VK_RIGHT, frame % 40 < 10 ? VK_UP : VK_DOWN});
            robust::Tick(window);
            if (frame % 4 == 0) {
                SpawnEnemy();
            }
            robust::DrainQueue();
            UpdateWindow(window);
            ASSERT_TRUE(headless_ShownPixels(window, &shown, partial));
            ASSERT_EQ(shown.size(), std::size_t(width) * height);
            std::uint64_t hash = 14695981039346656037ull;
            for (std::uint32_t pixel : shown) {
                hash = (hash ^ pixel) * 1099511628211ull;
            }
            hashes->push_back(hash);
            if (lending) {
                gdi_Pixels frameNow{};
                ASSERT_TRUE(gdi_BitmapPixels(surfaceBitmaps[0].bitmap, &frameNow));
                int differing = 0;
                for (int y = 0; y < height; ++y) {
                    const std::uint32_t* row = frameNow.bits + std::size_t(y) * std::size_t(frameNow.pitch / 4);
                    differing += std::memcmp(row, shown.data() + std::size_t(y) * width, std::size_t(width) * 4) != 0;
                }
                ASSERT_EQ(differing, 0) << "frame " << frame;
            }
            // Between frames, now and then: the window's own pixels looked
            // at (as for an exposed area), or drawn into.
            if (frame % 37 == 5) {
                gdi_Pixels own{};
                ASSERT_TRUE(headless_WindowPixels(window, &own));
            }
            if (frame % 53 == 7) {
                HDC dc = GetDC(window);
                SelectObject(dc, GetStockObject(WHITE_PEN));
                MoveToEx(dc, 0, frame % height, nullptr);
                LineTo(dc, width, (frame * 7) % height);
                ReleaseDC(window, dc);
            }
            if (frame % 30 == 29) {
                robust::fixedSeconds += 1;
            }
        }
        EXPECT_GT(enemyCount, 60);
        DestroyWindow(window);
        window = nullptr;
        headless_KeepShown(false);
    };
    std::vector<std::uint64_t> lent, copied;
    int partial = 0, unused = 0;
    const long partRedraws = gdi_PartRedrawCount();
    run(true, &lent, &partial);
    const long drawnInPart = gdi_PartRedrawCount() - partRedraws;
    run(false, &copied, &unused);
    ASSERT_EQ(lent.size(), std::size_t(frames));
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_EQ(lent[std::size_t(frame)], copied[std::size_t(frame)]) << "frame " << frame;
    }
    EXPECT_GT(partial, 100);
    EXPECT_GT(drawnInPart, 50);
}

} // namespace
#endif
