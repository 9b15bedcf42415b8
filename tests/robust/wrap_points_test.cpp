// Counters that wrap, started a few frames before their wrap and run
// through it frame by frame with the real window procedure. They go on as
// 32-bit two's-complement counters (UBSan watches every step in the
// sanitize build); where only a level's low byte reaches the picture, a
// replay from a small level with the same low byte paints the same frames.
#include "robust_fixture.h"

#include "sim/enemies.h"
#include "sim/shots.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Surface 0 as read back through GDI, one COLORREF per pixel.
std::vector<COLORREF> Frame()
{
    std::vector<COLORREF> pixels;
    HDC surface = SurfaceAt(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels.push_back(GetPixel(surface, x, y) & 0xFFFFFF);
        }
    }
    return pixels;
}

int MovingShots()
{
    int moving = 0;
    for (std::int32_t i = 0; i < shotCount; ++i) {
        moving += shots[i].state == 1;
    }
    return moving;
}

class WrapPoints : public testing::Test {
protected:
    void SetUp() override
    {
        robust::RegisterSaverClass();
        robust::FreshScene(kWidth, kHeight);
    }
    void TearDown() override
    {
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
        robust::Restore();
    }

    // A saver window whose first frame has drawn the painters' first values.
    void Start()
    {
        window = robust::CreateSaver(kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        robust::Tick(window);
    }

    HWND window = nullptr;
};

// levelC and enemyGreen have no bounds and reach the picture through their
// low bytes only (levelC also through the low byte of its square), so a
// run from just below 2^31 and one from a small level with the same low
// bytes must paint the same frames.
TEST_F(WrapPoints, UnboundedColourLevelsPaintTheSameAcrossTheirWrap)
{
    struct Levels {
        std::int32_t levelC;
        std::int32_t enemyGreen;
    };
    const auto run = [&](Levels start, std::vector<std::vector<COLORREF>>* frames, bool* wrapped) {
        robust::FreshScene(kWidth, kHeight);
        Start();
        // Live enemies, so the enemy pen is drawn every frame.
        for (int i = 0; i < 3; ++i) {
            SpawnEnemy();
        }
        for (std::int32_t i = 0; i < enemyCount; ++i) {
            enemies[i] = Enemy{8 + 12 * i, 15, 2, 1};
        }
        levelC = start.levelC;
        enemyGreen = start.enemyGreen;
        enemyGreenFalling = 0;
        *wrapped = false;
        for (int frame = 0; frame < 60; ++frame) {
            const bool nearTop = levelC > INT32_MAX - 100;
            robust::Tick(window);
            *wrapped = *wrapped || (nearTop && levelC < 0);
            for (std::int32_t i = 0; i < enemyCount; ++i) {
                enemies[i].strength = 2; // kept alive, and kept the same size
            }
            frames->push_back(Frame());
            if (frame % 20 == 19) {
                robust::fixedSeconds += 1;
            }
        }
        DestroyWindow(window);
        window = nullptr;
    };
    std::vector<std::vector<COLORREF>> high, low;
    bool highWrapped = false, lowWrapped = false;
    run({INT32_MAX - 1, INT32_MAX - 5}, &high, &highWrapped);
    const std::int32_t greenAfter = enemyGreen;
    run({254, 250}, &low, &lowWrapped);
    EXPECT_TRUE(highWrapped) << "levelC never crossed 2^31 in this run";
    // Green rose by 2 a frame (it may also have turned) and wrapped.
    EXPECT_LT(greenAfter, 0);
    ASSERT_EQ(high.size(), low.size());
    for (std::size_t i = 0; i < high.size(); ++i) {
        ASSERT_EQ(high[i], low[i]) << "frame " << i + 1 << " differs";
    }
}

// The red level climbs by five a slot every frame and so wraps within hours
// of a full table; through the wrap it keeps its rule exactly.
TEST_F(WrapPoints, EnemyRedKeepsItsStepThroughTheWrap)
{
    Start();
    for (int i = 0; i < 5; ++i) {
        SpawnEnemy();
    }
    enemyRed = INT32_MAX - 200;
    enemyRedFalling = 1;
    bool wrapped = false;
    for (int frame = 0; frame < 12; ++frame) {
        const std::int32_t red = enemyRed;
        const std::int32_t falling = enemyRedFalling;
        const std::int32_t slots = enemyCount;
        robust::Tick(window);
        // -6 or +5 in the colour step, then +5 for every slot.
        const std::uint32_t step = (falling != 0 ? 0u - 6u : 5u) + 5u * static_cast<std::uint32_t>(slots);
        const std::int32_t stepped = static_cast<std::int32_t>(static_cast<std::uint32_t>(red) + (falling != 0 ? 0u - 6u : 5u));
        EXPECT_EQ(enemyRed, static_cast<std::int32_t>(static_cast<std::uint32_t>(red) + step)) << "frame " << frame;
        // The bounds see the level after the colour step only.
        EXPECT_EQ(enemyRedFalling, stepped <= 0 ? 0 : (stepped >= 254 ? 1 : falling)) << "frame " << frame;
        wrapped = wrapped || (red > 0 && enemyRed < 0);
    }
    EXPECT_TRUE(wrapped);
}

// The call count passes 2^31 - 1 within the first frames and goes on from
// -2^31: every draw still counts and the scene keeps moving.
TEST_F(WrapPoints, TheRandomCallCountWrapsAndTheSceneGoesOn)
{
    Start();
    randomCallCount = INT32_MAX - 150; // about one frame of draws
    std::vector<COLORREF> previous = Frame();
    int changed = 0;
    for (int frame = 0; frame < 8; ++frame) {
        const std::int32_t before = randomCallCount;
        robust::Tick(window);
        EXPECT_GT(static_cast<std::uint32_t>(randomCallCount) - static_cast<std::uint32_t>(before), 50u) << "frame " << frame;
        const std::vector<COLORREF> now = Frame();
        changed += now != previous;
        previous = now;
    }
    EXPECT_LT(randomCallCount, INT32_MIN + 2000);
    EXPECT_EQ(changed, 8);
    // Draws after the wrap still fall in their ranges.
    for (int n : {2, 10, 35, 500}) {
        const int r = RandomBelow(n);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, n);
    }
}

// The cooldown falls without bound while nothing is held and wraps from
// -2^31 to 2^31 - 1. From then on the weapon is held back (the cooldown is
// far above 0) until a key release clears it, as for any positive value.
TEST_F(WrapPoints, TheFireCooldownWrapsAndAKeyReleaseClearsIt)
{
    Start();
    fireCooldown = INT32_MIN + 3;
    robust::HoldKeys({});
    robust::Tick(window); // -2 a frame: INT32_MIN + 1
    robust::Tick(window); // INT32_MAX
    EXPECT_EQ(fireCooldown, INT32_MAX);
    robust::Tick(window);
    EXPECT_EQ(fireCooldown, INT32_MAX - 2);

    for (std::int32_t i = 0; i < shotCount; ++i) {
        shots[i].state = 0;
    }
    robust::HoldKeys({'A', VK_RIGHT});
    for (int frame = 0; frame < 5; ++frame) {
        robust::Tick(window);
    }
    EXPECT_EQ(MovingShots(), 0);
    EXPECT_EQ(fireCooldown, INT32_MAX - 2 - 5 * 2);

    SendMessageA(window, WM_KEYUP, VK_SHIFT, 0);
    EXPECT_EQ(fireCooldown, 0);
    robust::Tick(window);
    EXPECT_EQ(MovingShots(), 1);
}

} // namespace
