// The saver's frames on the headless backend, presented straight from
// surface 0's lent memory or copied into the window as before: the same
// pixels reach the window either way, and a window nobody sees gets no
// repaint while the scene goes on exactly as when every frame is shown.
#ifndef _WIN32
#include "platform/backends/headless/headless.h"
#include "sim/enemies.h"
#include "tests/robust/robust_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
#endif
