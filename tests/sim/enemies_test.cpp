/*
 * Checks how enemies are spawned, retired and painted. A spawn is checked by noting the random
 * state, spawning, then rewinding and repeating the draws, so the expected slot, place and
 * strength come from the same random source in the required order. Painting is checked through the
 * pixels read back from the surface, through the colour levels carried from one frame to the next,
 * and through the count of live GDI objects. The colour levels are global and move on with each
 * paint, so a test that expects exact levels sets them just before painting.
 */
#include "sim/enemies.h"

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using testscene::RandomMark;

class EnemiesTest : public testsim::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sceneWidth = 800;
        sceneHeight = 600;
    }

    // Replays a spawn's draws: size class, then (when the table is full)
    // the overwritten slot, then x, y and strength.
    struct Spawned {
        int slot, x, y, strength;
    };
    // Pass the slot the spawn should have used, or -1 when the table was full and the slot was
    // itself drawn. The draws must stay in this order, because each one changes the results of
    // those after it.
    static Spawned ReplaySpawn(const RandomMark& mark, int slotIfNotFull)
    {
        mark.Rewind();
        Spawned s{};
        const int sizeClass = RandomBelow(10);
        s.slot = slotIfNotFull >= 0 ? slotIfNotFull : RandomBelow(100);
        s.x = RandomBelow(sceneWidth);
        s.y = RandomBelow(sceneHeight);
        // The size class is 0 to 9, so the bound is 10 to 19 and the strength 0 to 18. A spawn can
        // therefore have strength 0.
        s.strength = RandomBelow(sizeClass + 10);
        return s;
    }

    static void ExpectSpawned(const Spawned& s)
    {
        // These two stop the helper before a wrong slot is used as an index into the table.
        ASSERT_GE(s.slot, 0);
        ASSERT_LT(s.slot, enemyCount);
        const Enemy& e = enemies[s.slot];
        EXPECT_EQ(e.state, 1);
        EXPECT_EQ(e.x, s.x);
        EXPECT_EQ(e.y, s.y);
        EXPECT_EQ(e.strength, s.strength);
        EXPECT_GE(e.strength, 0);
        EXPECT_LE(e.strength, 18);
    }

    static void AllLive(int slots)
    {
        Tables(slots, 1);
        for (int i = 0; i < slots; ++i) {
            PlaceEnemy(i, i, i, 5);
        }
    }

    // Paints the surface white with the hollow brush left selected, as the
    // scene painter leaves it.
    static void WhiteSurface(HDC dc)
    {
        // Rectangle draws its border with the pen, so the pen has to be white as well as the
        // brush.
        SelectObject(dc, GetStockObject(WHITE_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, 0, 0, sceneWidth, sceneHeight);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
    }
};

TEST_F(EnemiesTest, SpawnTakesTheLowestFreeSlot)
{
    struct Case {
        std::vector<int> states;
        int slot;
    };
    const Case cases[] = {
        {{0, 1, 0}, 0},
        {{1, 0, 1, 0}, 1},
        {{1, 1, 1, 0}, 3},
        {{1, 1}, 2}, // none free: appended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Tables(static_cast<int>(c.states.size()), 1);
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            if (c.states[i] != 0) PlaceEnemy(static_cast<int>(i), 7, 8, 9);
        }
        const RandomMark mark;
        SpawnEnemy();
        // Size class, x, y and strength. Neither reusing a free slot nor appending one costs a
        // draw.
        EXPECT_EQ(mark.DrawsSince(), 4);
        ExpectSpawned(ReplaySpawn(mark, c.slot));
        // The comparison adds 1 only for the appended case: two live slots and an expected slot 2
        // give a count of 3.
        EXPECT_EQ(enemyCount, static_cast<int>(c.states.size()) + (c.slot == static_cast<int>(c.states.size())));
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            if (c.states[i] != 0) {
                EXPECT_EQ(enemies[i].x, 7) << "live slot " << i << " untouched";
            }
        }
    }
}

TEST_F(EnemiesTest, GrowsToHundredAndOneThenOverwritesBelowHundred)
{
    AllLive(100);
    const RandomMark mark;
    SpawnEnemy();
    EXPECT_EQ(enemyCount, 101);
    ExpectSpawned(ReplaySpawn(mark, 100));

    // The position lies outside the 800 x 600 scene, so no spawn could write it; if it is still
    // there after the rounds, slot 100 was not overwritten.
    enemies[100] = Enemy{4242, 4343, 17, 1};
    for (int round = 0; round < 300; ++round) {
        const RandomMark before;
        SpawnEnemy();
        ASSERT_EQ(enemyCount, 101);
        // The fifth draw picks the slot to overwrite. It comes from RandomBelow(100), so it
        // reaches 0 to 99 and passes over the last of the 101 slots.
        ASSERT_EQ(before.DrawsSince(), 5);
        const Spawned s = ReplaySpawn(before, -1);
        ASSERT_LT(s.slot, 100);
        ExpectSpawned(s);
    }
    EXPECT_EQ(enemies[100].x, 4242);
    EXPECT_EQ(enemies[100].strength, 17);
}

TEST_F(EnemiesTest, EmptySceneSpawnsAtTheOrigin)
{
    sceneWidth = 0;
    sceneHeight = 0;
    Tables(1, 1);
    SpawnEnemy();
    EXPECT_EQ(enemies[0].x, 0);
    EXPECT_EQ(enemies[0].y, 0);
    EXPECT_EQ(enemies[0].state, 1);
}

TEST_F(EnemiesTest, FailedGrowthSpawnsNothing)
{
    AllLive(3);
    std::vector<Enemy> before(enemies, enemies + 3);
    testsim::failTableGrowth = true;
    const RandomMark mark;
    SpawnEnemy();
    // The size class is drawn before a slot is looked for, so even a failed spawn moves the random
    // sequence on by one.
    EXPECT_EQ(mark.DrawsSince(), 1) << "only the size class";
    EXPECT_EQ(enemyCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(enemies[i].x, before[static_cast<std::size_t>(i)].x);
        EXPECT_EQ(enemies[i].state, 1);
    }
}

TEST_F(EnemiesTest, TableWithoutSlots)
{
    // The first slot could not be had at start: no storage, count 0.
    ClearEnemies();
    testsim::failTableGrowth = true;
    SpawnEnemy();
    EXPECT_EQ(enemies, nullptr);
    EXPECT_EQ(enemyCount, 0);
    // Painting must cope with a null table and a count of 0.
    PaintEnemies();
    // Once memory is back, a spawn makes the first slot.
    testsim::failTableGrowth = false;
    SpawnEnemy();
    ASSERT_EQ(enemyCount, 1);
    EXPECT_EQ(enemies[0].state, 1);
}

TEST_F(EnemiesTest, RetiresUsedUpEnemiesBeforePainting)
{
    HDC dc = MakeScene(200, 100);
    ASSERT_NE(dc, nullptr);
    Tables(3, 1);
    PlaceEnemy(0, 50, 50, 0);
    PlaceEnemy(1, 150, 50, -3);
    PlaceEnemy(2, 100, 50, 1);
    WhiteSurface(dc);
    const RandomMark mark;
    // Strengths 0 and -3 are both used up; 1 is the lowest that stays alive.
    PaintEnemies();
    EXPECT_EQ(enemies[0].state, 0);
    EXPECT_EQ(enemies[1].state, 0);
    EXPECT_EQ(enemies[2].state, 1);
    // One colour draw a frame, sixteen per painted figure.
    EXPECT_EQ(mark.DrawsSince(), 1 + 16);
    // Nothing was drawn around the retired ones.
    const testscene::Picture p = ReadSurface();
    for (int y = 20; y < 80; ++y) {
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(p.At(x, y), RGB(255, 255, 255)) << x << ", " << y;
            ASSERT_EQ(p.At(199 - x, y), RGB(255, 255, 255)) << 199 - x << ", " << y;
        }
    }
}

TEST_F(EnemiesTest, RedRisesByFivePerSlot)
{
    struct Case {
        std::vector<int> live;
        std::vector<int> reds; // of the live slots, in order
    };
    // The red level rises for free slots too, so slot k is painted with 100 + 5 * (k + 1). With
    // slots 0, 2 and 3 live, the free slot 1 uses up 110 and the next figure gets 115.
    const Case cases[] = {
        {{0, 1, 2}, {105, 110, 115}},
        {{0, 2, 3}, {105, 115, 120}},
        {{1}, {110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reds[0]);
        RestartSurfacePool();
        HDC dc = MakeScene(500, 120);
        ASSERT_NE(dc, nullptr);
        Tables(4, 1);
        for (int slot : c.live) {
            // A figure of strength 1 reaches at most 28 pixels from its centre, so centres 120
            // apart keep the figures out of each other's search strip.
            PlaceEnemy(slot, 60 + 120 * slot, 60, 1);
        }
        WhiteSurface(dc);
        // After the colour step: red 100, blue 1, green 198.
        enemyRed = 95;
        enemyRedFalling = 0;
        enemyBlue = 0;
        enemyBlueFalling = 0;
        enemyGreen = 200;
        enemyGreenFalling = 1;
        PaintEnemies();
        // All four slots count, however many are live.
        EXPECT_EQ(enemyRed, 100 + 5 * 4);
        const testscene::Picture p = ReadSurface();
        for (std::size_t k = 0; k < c.live.size(); ++k) {
            const int x = 60 + 120 * c.live[k];
            // Each figure's strokes start at its centre.
            const COLORREF pen = RGB(c.reds[k], 198, 1);
            int found = 0;
            for (int y = 0; y < p.height; ++y) {
                for (int dx = -30; dx <= 30; ++dx) {
                    found += p.At(x + dx, y) == pen;
                }
            }
            EXPECT_GT(found, 20) << "slot " << c.live[k];
        }
    }
}

TEST_F(EnemiesTest, ColourStepTurnsAndWraps)
{
    struct Case {
        const char* name;
        std::int32_t red, redFalling, blue, blueFalling, green, greenFalling;
        int slots;
        std::int32_t redAfter, redFallingAfter, blueAfter, blueFallingAfter;
    };
    // The turn is decided after the colour step and before the rise per slot. In the first case
    // 250 + 5 = 255 turns red to falling, then one slot makes it 260. In the second, 100 - 6 + 2 *
    // 5 = 104. In the last, INT32_MAX - 106 is still above 254, so red keeps falling, and the 505
    // from 101 slots then carries it past the wrap.
    const Case cases[] = {
        {"red turns at 254", 250, 0, 10, 0, 0, 0, 1, 260, 1, 11, 0},
        {"red falls by 6", 100, 1, 10, 1, 0, 0, 2, 104, 1, 9, 1},
        {"red turns at 0", 3, 1, 1, 1, 0, 0, 0, -3, 0, 0, 0},
        {"blue turns at 254", 10, 0, 253, 0, 0, 0, 0, 15, 0, 254, 1},
        {"red climbs past 2^31", INT32_MAX - 100, 1, 5, 0, 0, 0, 101,
         static_cast<std::int32_t>(static_cast<std::uint32_t>(INT32_MAX) - 106u + 505u), 1, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables(c.slots, 1); // free slots: nothing is painted
        enemyRed = c.red;
        enemyRedFalling = c.redFalling;
        enemyBlue = c.blue;
        enemyBlueFalling = c.blueFalling;
        enemyGreen = c.green;
        enemyGreenFalling = c.greenFalling;
        PaintEnemies();
        EXPECT_EQ(enemyRed, c.redAfter);
        EXPECT_EQ(enemyRedFalling, c.redFallingAfter);
        EXPECT_EQ(enemyBlue, c.blueAfter);
        EXPECT_EQ(enemyBlueFalling, c.blueFallingAfter);
        // Only the size of green's step is checked here; either direction passes.
        EXPECT_TRUE(enemyGreen == c.green + 2 || enemyGreen == c.green - 2);
    }

    // Green has no bounds and wraps too.
    Tables(1, 1);
    // INT32_MIN + 1 - 2 is one below INT32_MIN, which wraps to INT32_MAX.
    enemyGreen = INT32_MIN + 1;
    enemyGreenFalling = 1;
    PaintEnemies();
    EXPECT_EQ(enemyGreen, INT32_MAX);
}

TEST_F(EnemiesTest, FigureStaysWithinItsReach)
{
    HDC dc = MakeScene(400, 400);
    ASSERT_NE(dc, nullptr);
    // 18 is the greatest strength a spawn gives. Its reach of 198 around the centre at 200 stays
    // on the 400-pixel surface with a little room, so strokes that go slightly too far still show.
    for (int strength : {1, 3, 18}) {
        SCOPED_TRACE(strength);
        Tables(1, 1);
        PlaceEnemy(0, 200, 200, strength);
        WhiteSurface(dc);
        PaintEnemies();
        const testscene::Picture p = ReadSurface();
        // Ellipse half-size 5s + 10 +- 10; strokes up to 10s + 18.
        const int reach = 10 * strength + 18;
        int drawn = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // Every pixel that is no longer white counts as part of the figure, so its colour
                // does not matter.
                if (p.At(x, y) == RGB(255, 255, 255)) continue;
                ++drawn;
                EXPECT_LE(std::abs(x - 200), reach) << x << ", " << y;
                EXPECT_LE(std::abs(y - 200), reach) << x << ", " << y;
            }
        }
        EXPECT_GT(drawn, 20);
    }
}

TEST_F(EnemiesTest, EveryPenDeletedAndWhitePenLeft)
{
    HDC dc = MakeScene(300, 200);
    ASSERT_NE(dc, nullptr);
    // Counted once the surface exists, so a pen that is not deleted is the difference that would
    // show.
    const long objects = testscene::LiveGdiObjects();
    for (int live : {0, 1, 5}) {
        SCOPED_TRACE(live);
        AllLive(6);
        for (int i = live; i < 6; ++i) {
            enemies[i].state = 0;
        }
        SelectObject(dc, GetStockObject(WHITE_PEN));
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        PaintEnemies();
        EXPECT_EQ(testscene::LiveGdiObjects(), objects);
        // SelectObject returns the object it replaces, so swapping in the black pen reveals which
        // pen the painter left selected. A deleted pen could not be freed while still selected,
        // hence the stock pen at the end.
        EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), GetStockObject(WHITE_PEN));
    }
    // Without a surface the pens are deleted as well.
    RestartSurfacePool();
    // Counted again after the pool restart, so that the surface's own objects do not enter the
    // comparison.
    const long withoutSurface = testscene::LiveGdiObjects();
    AllLive(4);
    PaintEnemies();
    EXPECT_EQ(testscene::LiveGdiObjects(), withoutSurface);
}

} // namespace
