/*
 * Checks how the scene starts, restarts and keeps its enemy and shot tables. All of that state is
 * global, so the fixture saves the random values and the scene size, fixes the clock, and ends by
 * rebuilding both tables with one free slot each. Random placement is checked by replay: under a
 * fixed clock the same carry and call count give the same draws, so a test sets them, runs the
 * scene code, sets them again and repeats the draws in the expected order. Lack of memory is
 * played by swapping the tables' realloc.
 */
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"

#include "tests/support/call_log.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/reference_random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        testclock::Use(1234567u);
        savedCarry = randomCarry;
        savedCount = randomCallCount;
        savedWidth = sceneWidth;
        savedHeight = sceneHeight;
    }
    void TearDown() override
    {
        // The normal allocator has to be back before ResetScene below; a test that stopped early
        // with the failing one set would otherwise hand empty tables to the next test.
        SetTableRealloc(nullptr);
        testclock::Release();
        randomCarry = savedCarry;
        randomCallCount = savedCount;
        sceneWidth = savedWidth;
        sceneHeight = savedHeight;
        // Leave the program's start shape: one free slot in each table.
        ClearEnemies();
        ClearShots();
        ResetScene();
    }
    void FreshTables()
    {
        // Growing only appends, so the tables are cleared first; they then hold exactly one free
        // slot each, whatever was there before.
        ClearEnemies();
        ClearShots();
        ASSERT_TRUE(GrowEnemies());
        ASSERT_TRUE(GrowShots());
    }

private:
    std::int32_t savedCarry = 0, savedCount = 0;
    int savedWidth = 0, savedHeight = 0;
};

TEST_F(SceneTest, StartUpLeavesOneSlotEachAndThreeDraws)
{
    // test_main ran InitScene before any test, with a 0 x 0 scene; other
    // tests restore the tables to this shape.
    EXPECT_EQ(enemyCount, 1);
    EXPECT_EQ(shotCount, 1);
    ASSERT_NE(enemies, nullptr);
    ASSERT_NE(shots, nullptr);

    // Start-up once more, as the program is loaded: no tables, nothing
    // drawn yet, a 0 x 0 scene. Its draws are exactly three: the
    // background, then x and y, which a 0 x 0 scene makes 0.
    ClearEnemies();
    ClearShots();
    // The counts say 1 although there is no storage yet. InitScene must still allocate the first
    // slot and leave the count at 1, not raise it to 2.
    enemyCount = 1;
    shotCount = 1;
    sceneWidth = 0;
    sceneHeight = 0;
    randomCarry = 0;
    randomCallCount = 0;
    reference::Random model;
    model.seconds = 1234567u;
    // Braced initialisers are evaluated left to right, so the model makes its three draws in the
    // order listed.
    const std::vector<std::string> expected = {
        "RandomBelow(2)=" + std::to_string(model.Below(2)),
        "RandomBelow(0)=" + std::to_string(model.Below(0)),
        "RandomBelow(0)=" + std::to_string(model.Below(0)),
    };
    // The first RandomBelow(2) of a run is 0 whichever the coin.
    EXPECT_EQ(expected[0], "RandomBelow(2)=0");
    // Non-zero values, so that a write InitScene leaves out shows up below.
    playerX = 5.0;
    playerY = 6.0;
    darkBackground = 1;
    calllog::Start();
    InitScene();
    calllog::Stop();
    EXPECT_EQ(calllog::Entries(), expected);
    EXPECT_EQ(randomCallCount, 3);
    EXPECT_EQ(randomCarry, model.carry);
    EXPECT_EQ(darkBackground, 0);
    EXPECT_EQ(playerX, 0.0);
    EXPECT_EQ(playerY, 0.0);
    EXPECT_EQ(enemyCount, 1);
    EXPECT_EQ(shotCount, 1);
    EXPECT_NE(enemies, nullptr);
    EXPECT_NE(shots, nullptr);
}

TEST_F(SceneTest, InitSceneDrawsBackgroundThenXThenY)
{
    ClearEnemies();
    ClearShots();
    sceneWidth = 1000;
    sceneHeight = 500;
    randomCarry = 77;
    randomCallCount = 5;
    InitScene();
    EXPECT_EQ(randomCallCount, 8);
    const int dark = darkBackground;
    const double x = playerX, y = playerY;

    // The same carry and count under the fixed clock repeat the three draws, which pins their
    // order as well as their ranges.
    randomCarry = 77;
    randomCallCount = 5;
    EXPECT_EQ(RandomBelow(2), dark);
    EXPECT_EQ(RandomBelow(1000), static_cast<int>(x));
    EXPECT_EQ(RandomBelow(500), static_cast<int>(y));
    EXPECT_EQ(enemyCount, 1);
    EXPECT_EQ(shotCount, 1);
}

TEST_F(SceneTest, InitSceneWithNoSceneSizePlacesCraftAtOrigin)
{
    sceneWidth = 0;
    sceneHeight = 0;
    ClearEnemies();
    ClearShots();
    InitScene();
    EXPECT_EQ(playerX, 0.0);
    EXPECT_EQ(playerY, 0.0);
    EXPECT_EQ(enemyCount, 1);
    EXPECT_EQ(shotCount, 1);
}

TEST_F(SceneTest, ResetSceneDrawsXThenYThenBackground)
{
    sceneWidth = 1024;
    sceneHeight = 768;
    enemies[0].state = 1;
    shots[0].state = 1;
    // A reset has to leave these two alone, so they get values it would not produce by accident.
    fireCooldown = -77;
    speedState = 42;
    randomCarry = 1000;
    randomCallCount = 99;
    ResetScene();
    EXPECT_EQ(enemies[0].state, 0);
    EXPECT_EQ(shots[0].state, 0);
    EXPECT_EQ(fireCooldown, -77);
    EXPECT_EQ(speedState, 42);
    EXPECT_EQ(randomCallCount, 102);
    EXPECT_GE(playerX, 0.0);
    EXPECT_LE(playerX, 1023.0);
    EXPECT_LE(playerY, 767.0);
    EXPECT_EQ(playerX, static_cast<double>(static_cast<int>(playerX)));

    const double x = playerX, y = playerY;
    const int dark = darkBackground;
    randomCarry = 1000;
    randomCallCount = 99;
    // The background is drawn last here but first in InitScene. Swapping the order would give each
    // draw a different range and so a different scene.
    EXPECT_EQ(RandomBelow(1024), static_cast<int>(x));
    EXPECT_EQ(RandomBelow(768), static_cast<int>(y));
    EXPECT_EQ(RandomBelow(2), dark);
    // TearDown does not restore these two, so the test clears them itself.
    fireCooldown = 0;
    speedState = 0;
}

TEST_F(SceneTest, FirstSlotsAreZeroFilled)
{
    ClearEnemies();
    ClearShots();
    InitScene();
    EXPECT_EQ(enemies[0].x, 0);
    EXPECT_EQ(enemies[0].y, 0);
    EXPECT_EQ(enemies[0].strength, 0);
    EXPECT_EQ(enemies[0].state, 0);
    EXPECT_EQ(shots[0].x, 0.0);
    EXPECT_EQ(shots[0].dirY, 0.0);
    EXPECT_EQ(shots[0].state, 0);
}

TEST_F(SceneTest, LowestFreeSlotIsTakenFirst)
{
    FreshTables();
    ASSERT_TRUE(GrowEnemies());
    ASSERT_TRUE(GrowEnemies());
    enemies[0].state = 0;
    enemies[1].state = 1;
    enemies[2].state = 0;
    EXPECT_EQ(FirstFreeEnemy(), 0);
    enemies[0].state = 1;
    EXPECT_EQ(FirstFreeEnemy(), 2);
    enemies[2].state = 1;
    EXPECT_EQ(FirstFreeEnemy(), -1);

    shots[0].state = 1;
    EXPECT_EQ(FirstFreeShot(), -1);
}

TEST_F(SceneTest, GrowthAppendsOneSlotAndKeepsTheOthers)
{
    FreshTables();
    for (int n = 1; n < 40; ++n) {
        ASSERT_EQ(enemyCount, n);
        for (int i = 0; i < n; ++i) {
            // From slot 1 on, each field holds a different value, so a swapped field or a shifted
            // slot is noticed after the table grows.
            enemies[i] = Enemy{i, -i, i * 3, 1};
        }
        ASSERT_TRUE(GrowEnemies());
        EXPECT_EQ(enemyCount, n + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(enemies[i].x, i);
            ASSERT_EQ(enemies[i].y, -i);
            ASSERT_EQ(enemies[i].strength, i * 3);
        }
        EXPECT_EQ(enemies[n].state, 0);
        // Slots 0 to n - 1 are all live, so the only free one is the slot just added.
        EXPECT_EQ(FirstFreeEnemy(), n);
    }
}

// Fails as realloc does when memory runs out: it returns null and leaves the old block allocated
// and unchanged.
void* FailingRealloc(void*, std::size_t)
{
    return nullptr;
}

TEST_F(SceneTest, FailedGrowthLeavesTheTableAsItWas)
{
    FreshTables();
    ASSERT_TRUE(GrowShots());
    shots[0].state = 1;
    shots[0].x = 12.5;
    shots[1].state = 1;
    shots[1].y = -3.25;
    Shot* before = shots;

    SetTableRealloc(FailingRealloc);
    EXPECT_FALSE(GrowShots());
    EXPECT_FALSE(GrowEnemies());
    SetTableRealloc(nullptr);

    // The pointer must survive the failed call. Storing the null result would lose the block and
    // the live shots in it.
    EXPECT_EQ(shots, before);
    EXPECT_EQ(shotCount, 2);
    EXPECT_EQ(shots[0].x, 12.5);
    EXPECT_EQ(shots[1].y, -3.25);
    EXPECT_EQ(enemyCount, 1);
    // Still usable afterwards.
    ASSERT_TRUE(GrowShots());
    EXPECT_EQ(shotCount, 3);
    EXPECT_EQ(shots[1].y, -3.25);
}

TEST_F(SceneTest, FailedFirstSlotLeavesAnEmptyTableThatWindowCreationRetries)
{
    ClearEnemies();
    ClearShots();
    SetTableRealloc(FailingRealloc);
    InitScene();
    EXPECT_EQ(enemies, nullptr);
    EXPECT_EQ(enemyCount, 0);
    EXPECT_EQ(shotCount, 0);
    EXPECT_EQ(FirstFreeEnemy(), -1);
    ResetScene(); // still failing: nothing to write into, nothing crashes
    EXPECT_EQ(enemyCount, 0);
    SetTableRealloc(nullptr);
    // With memory back, the reset itself makes the missing first slots; no separate call to grow
    // the tables is needed.
    ResetScene();
    EXPECT_EQ(enemyCount, 1);
    EXPECT_EQ(shotCount, 1);
    EXPECT_EQ(enemies[0].state, 0);
}

TEST_F(SceneTest, ClearReleasesAndZeroesCounts)
{
    FreshTables();
    ASSERT_TRUE(GrowEnemies());
    ClearEnemies();
    ClearShots();
    EXPECT_EQ(enemies, nullptr);
    EXPECT_EQ(shots, nullptr);
    EXPECT_EQ(enemyCount, 0);
    EXPECT_EQ(shotCount, 0);
    EXPECT_EQ(FirstFreeShot(), -1);
}

TEST_F(SceneTest, CooldownWrapsModulo2To32)
{
    fireCooldown = INT32_MIN + 2;
    // INT32_MIN + 2 - 5 lies three below INT32_MIN; the first step down wraps to INT32_MAX and the
    // other two reach INT32_MAX - 2.
    AddToCooldown(-5);
    EXPECT_EQ(fireCooldown, INT32_MAX - 2);
    fireCooldown = 0;
}

} // namespace
