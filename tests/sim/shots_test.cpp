/*
 * Fills the enemy and shot tables directly, then calls UpdateShots, AddShot or ChooseTarget and
 * reads the tables, the random draws or the drawn pixels. An update tests a moving shot against
 * the live enemies at its old and new positions, ages it and frees its slot after a hit or at age
 * 51. A launch first secures a slot, then picks a target by random tries and stores a unit
 * direction toward it. The tables are shared globals, so tests size them before placing anything.
 */
#include "sim/shots.h"

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using testscene::RandomMark;

class ShotsTest : public testsim::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sceneWidth = 800;
        sceneHeight = 600;
    }
};

TEST_F(ShotsTest, SquareHitBox)
{
    struct Case {
        double dx, dy;
        bool hit;
    };
    // A hit needs both offsets strictly within 11. The box is square, not round: (-10.9, 10.9)
    // hits although it is about 15.4 away.
    const Case cases[] = {
        {0.0, 0.0, true},
        {10.9, 0.0, true},
        {11.0, 0.0, false},
        {-10.9, 10.9, true},
        {-11.0, 0.0, false},
        {0.0, 11.0, false},
        {10.0, -10.0, true},
        {-10.99, -10.99, true},
        {10.9, -11.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        Tables(1, 1);
        PlaceEnemy(0, 100, 100, 5);
        // Speed 0: old and new position coincide, so a hit counts twice.
        PlaceShot(0, 100 + c.dx, 100 + c.dy, 1.0, 0.0);
        shots[0].speed = 0;
        UpdateShots();
        EXPECT_EQ(enemies[0].strength, c.hit ? 3 : 5);
        EXPECT_EQ(shots[0].state, c.hit ? 0 : 1);
        // The age advances whether or not the shot hit, and even at speed 0.
        EXPECT_EQ(shots[0].age, 1);
    }
}

TEST_F(ShotsTest, OldAndNewPositionBothHit)
{
    Tables(1, 1);
    PlaceEnemy(0, 100, 100, 5);
    PlaceShot(0, 90.0, 100.0, 1.0, 0.0); // to 110: both ends in the box
    UpdateShots();
    EXPECT_EQ(enemies[0].strength, 3);
    EXPECT_EQ(shots[0].state, 0);
    // The hit at the old position doesn't cut the move short; the shot is freed only after
    // reaching its new place.
    EXPECT_EQ(shots[0].x, 110.0);
}

TEST_F(ShotsTest, OneShotWearsDownTwoEnemiesThenStops)
{
    Tables(3, 1);
    PlaceEnemy(0, 100, 100, 5);
    enemies[1].state = 0; // a free slot between them is skipped
    enemies[1].x = 100;
    enemies[1].y = 100;
    enemies[1].strength = 9;
    PlaceEnemy(2, 125, 100, 0); // worn out but not yet retired: still hit
    // It flies from 95 to 115. Enemy 0 at 100 is 5 away at the start and 15 at the end, so it is
    // hit once; enemy 2 at 125 is 30 away and then 10, also once. A hit must therefore not end the
    // scan over the enemies.
    PlaceShot(0, 95.0, 100.0, 1.0, 0.0);
    UpdateShots();
    EXPECT_EQ(enemies[0].strength, 4);
    EXPECT_EQ(enemies[1].strength, 9);
    EXPECT_EQ(enemies[2].strength, -1);
    EXPECT_EQ(shots[0].state, 0);
    // A freed shot is skipped entirely, so strengths and age stay as they were.
    UpdateShots();
    EXPECT_EQ(enemies[0].strength, 4);
    EXPECT_EQ(enemies[2].strength, -1);
    EXPECT_EQ(shots[0].age, 1);
}

TEST_F(ShotsTest, FiftyOneUpdatesAndNoMore)
{
    Tables(1, 1);
    // Each update adds (12, 16), so the shot ends near (612, 816), below the 600-high scene:
    // leaving the scene doesn't stop it.
    PlaceShot(0, 0.0, 0.0, 0.6, 0.8);
    for (int update = 1; update <= 50; ++update) {
        UpdateShots();
        ASSERT_EQ(shots[0].state, 1) << update;
    }
    // The 51st update still moves and tests the shot: an enemy waiting at
    // its end takes the hit.
    PlaceEnemy(0, 612, 816, 3);
    UpdateShots();
    EXPECT_EQ(shots[0].state, 0);
    EXPECT_EQ(shots[0].age, 51);
    // The position is a sum of 51 rounded steps, hence the small tolerance.
    EXPECT_NEAR(shots[0].x, 51 * 20 * 0.6, 1e-9);
    EXPECT_NEAR(shots[0].y, 51 * 20 * 0.8, 1e-9);
    // The old position (600, 800) is 12 off in x, outside the box, so only the new one counts and
    // 3 becomes 2.
    EXPECT_EQ(enemies[0].strength, 2);
    const Shot after = shots[0];
    UpdateShots();
    EXPECT_EQ(shots[0].age, after.age);
    EXPECT_EQ(shots[0].x, after.x);
    EXPECT_EQ(shots[0].y, after.y);
}

TEST_F(ShotsTest, AddShotWithoutPositiveStateChangesNothing)
{
    Tables(2, 2);
    // A live target exists, so the shot's state alone is what holds the launch back.
    PlaceEnemy(0, 5, 5, 5);
    for (std::int32_t state : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(state);
        const RandomMark mark;
        AddShot(10, 20, state);
        EXPECT_EQ(mark.DrawsSince(), 0);
        EXPECT_EQ(shotCount, 2);
        EXPECT_EQ(shots[0].state, 0);
        EXPECT_EQ(shots[1].state, 0);
        EXPECT_EQ(shots[0].x, 0.0);
    }
}

TEST_F(ShotsTest, AddShotTakesTheLowestFreeSlotOrAppends)
{
    Tables(1, 3);
    PlaceEnemy(0, 400, 300, 5);
    PlaceShot(1, 1.0, 1.0, 1.0, 0.0);
    struct Case {
        std::int32_t state;
        int slot;
        int count;
    };
    // The cases build on each other and must keep this order. Slot 1 is taken, so the launches
    // fill 0 and 2, then append 3 and 4. The state is stored as given, so 2 also marks a slot as
    // taken.
    const Case cases[] = {{1, 0, 3}, {1, 2, 3}, {2, 3, 4}, {1, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        AddShot(100, 200, c.state);
        EXPECT_EQ(shotCount, c.count);
        const Shot& s = shots[c.slot];
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.x, 100.0);
        EXPECT_EQ(s.y, 200.0);
        EXPECT_EQ(s.age, 0);
        EXPECT_EQ(s.speed, 20);
        EXPECT_EQ(s.power, 1);
        // Aimed at the one live enemy: (300, 100) away, a unit vector.
        EXPECT_DOUBLE_EQ(s.dirX, 300.0 / std::sqrt(300.0 * 300.0 + 100.0 * 100.0));
        EXPECT_DOUBLE_EQ(s.dirY, 100.0 / std::sqrt(300.0 * 300.0 + 100.0 * 100.0));
    }
    EXPECT_EQ(shots[1].x, 1.0) << "the moving shot is untouched";
}

TEST_F(ShotsTest, FailedGrowthLaunchesNothing)
{
    Tables(1, 2);
    PlaceShot(0, 1.0, 1.0, 1.0, 0.0);
    PlaceShot(1, 2.0, 2.0, 1.0, 0.0);
    // Set only now because Tables itself has to grow. With both slots taken AddShot must ask for a
    // third, and the zero draws below show that the slot is secured before a target is chosen.
    testsim::failTableGrowth = true;
    const RandomMark mark;
    AddShot(50, 50, 1);
    EXPECT_EQ(shotCount, 2);
    EXPECT_EQ(shots[0].x, 1.0);
    EXPECT_EQ(shots[1].x, 2.0);
    EXPECT_EQ(mark.DrawsSince(), 0);
}

// Replays ChooseTarget's random tries over the given live slots; returns
// the slot the first lucky try lands on, or -1 when all miss.
int ReplayTries(const RandomMark& mark, const std::vector<bool>& live)
{
    // The replay uses up the program's own random numbers, so the caller has to rewind again
    // before running the real code.
    mark.Rewind();
    const int n = static_cast<int>(live.size());
    for (int i = 0; i < n; ++i) {
        const int t = RandomBelow(n);
        if (live[static_cast<std::size_t>(t)]) {
            return t;
        }
    }
    return -1;
}

TEST_F(ShotsTest, TargetIsTheFirstLuckyTryElseTheLowestLive)
{
    // Must match the enemies placed below, in slots 3 and 7.
    const std::vector<bool> live = {false, false, false, true, false, false, false, true, false, false};
    Tables(10, 1);
    PlaceEnemy(3, 30, 30, 5);
    PlaceEnemy(7, 70, 70, 5);
    bool sawFallback = false, sawLucky = false;
    // Tries different generator states until both outcomes have been seen; with even draws, ten
    // misses in a row at 8 in 10 come up about once in nine.
    for (std::int32_t carry = 0; carry < 400 && !(sawFallback && sawLucky); ++carry) {
        randomCarry = carry;
        const RandomMark mark;
        const int lucky = ReplayTries(mark, live);
        mark.Rewind();
        const int target = ChooseTarget();
        if (lucky < 0) {
            sawFallback = true;
            EXPECT_EQ(target, 3);
            EXPECT_EQ(mark.DrawsSince(), 10) << "all ten tries, nothing more";
        } else {
            // Only slot 7 counts as proof of a lucky try, since 3 is also the fallback's answer.
            sawLucky = lucky == 7 || sawLucky;
            EXPECT_EQ(target, lucky);
        }
    }
    EXPECT_TRUE(sawFallback);
    EXPECT_TRUE(sawLucky);
}

TEST_F(ShotsTest, WithNoLiveEnemyTheShotFliesToAFreeSlot)
{
    Tables(4, 1);
    for (int i = 0; i < 4; ++i) {
        enemies[i] = Enemy{100 * (i + 1), 50 * (i + 1), 0, 0};
    }
    for (int round = 0; round < 8; ++round) {
        // Frees the slot so that each round launches into shots[0] again.
        shots[0].state = 0;
        const RandomMark mark;
        AddShot(0, 0, 1);
        // The four tries all miss, and one more draw picks the slot to aim at.
        EXPECT_EQ(mark.DrawsSince(), 4 + 1);
        mark.Rewind();
        // Spends the four missed tries to bring the generator to the draw that chose the slot.
        for (int i = 0; i < 4; ++i) RandomBelow(4);
        const int slot = RandomBelow(4);
        const double x = 100.0 * (slot + 1), y = 50.0 * (slot + 1);
        const double d = std::sqrt(x * x + y * y);
        EXPECT_DOUBLE_EQ(shots[0].dirX, x / d);
        EXPECT_DOUBLE_EQ(shots[0].dirY, y / d);
    }
}

TEST_F(ShotsTest, ShotOnItsTargetGetsAFiniteDirection)
{
    Tables(1, 1);
    PlaceEnemy(0, 40, 30, 2);
    // The offset is (0, 0), which has no length to divide by, so the direction falls back to (1,
    // 0).
    AddShot(40, 30, 1);
    EXPECT_EQ(shots[0].dirX, 1.0);
    EXPECT_EQ(shots[0].dirY, 0.0);
    const AimDirection d = AimVector(0, 0);
    EXPECT_TRUE(std::isfinite(d.dirX) && std::isfinite(d.dirY));
    // Its first update hits at the old position.
    UpdateShots();
    // Only the old position hits; the new one is 20 away, so 2 becomes 1.
    EXPECT_EQ(enemies[0].strength, 1);
    EXPECT_EQ(shots[0].state, 0);
}

TEST_F(ShotsTest, EnemyTableWithoutSlots)
{
    // The enemy table's first slot could not be had: shots aim at the
    // scene origin and fly on without hit tests.
    ClearEnemies();
    ClearShots();
    ASSERT_TRUE(GrowShots());
    const RandomMark mark;
    EXPECT_EQ(ChooseTarget(), 0);
    // No slots means no tries, but the closing draw is still made.
    EXPECT_EQ(mark.DrawsSince(), 1);
    AddShot(30, 40, 1);
    // From (30, 40) to the origin is (-30, -40), of length 50.
    EXPECT_DOUBLE_EQ(shots[0].dirX, -0.6);
    EXPECT_DOUBLE_EQ(shots[0].dirY, -0.8);
    UpdateShots();
    EXPECT_EQ(shots[0].age, 1);
    EXPECT_EQ(shots[0].state, 1);

    // And a shot table without slots gets its first one from AddShot.
    ClearShots();
    // An update over an empty shot table must pass without touching a slot.
    UpdateShots();
    AddShot(1, 1, 1);
    ASSERT_EQ(shotCount, 1);
    EXPECT_EQ(shots[0].state, 1);
}

TEST_F(ShotsTest, StrokeRunsToTwiceTheNewPosition)
{
    struct Case {
        int dark;
        COLORREF pen, background;
    };
    const Case cases[] = {{0, RGB(0, 0, 0), RGB(255, 255, 255)}, {1, RGB(255, 255, 255), RGB(0, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dark);
        RestartSurfacePool();
        HDC dc = MakeScene(700, 500);
        ASSERT_NE(dc, nullptr);
        darkBackground = c.dark;
        SelectObject(dc, GetStockObject(c.dark ? BLACK_BRUSH : WHITE_BRUSH));
        // The outline takes the background's colour too, so the rectangle adds no pixels that
        // would count as part of the stroke.
        SelectObject(dc, GetStockObject(c.dark ? BLACK_PEN : WHITE_PEN));
        Rectangle(dc, 0, 0, 700, 500);
        // Sets a known pen before the update: in the light case UpdateShots has to replace it with
        // black.
        SelectObject(dc, GetStockObject(WHITE_PEN));
        Tables(1, 1);
        PlaceShot(0, 280.7, 200.2, 1.0, 0.0); // to (300.7, 200.2)
        UpdateShots();
        EXPECT_DOUBLE_EQ(shots[0].x, 300.7);
        const testscene::Picture p = ReadSurface();
        // From the old position (280, 200) to (601, 400), its end left out.
        EXPECT_EQ(p.At(280, 200), c.pen);
        // Twice (300.7, 200.2) is (601.4, 400.4), truncated to (601, 400).
        EXPECT_EQ(p.At(601, 400), c.background);
        // One column before the end the line is at about y = 399.4, so either row is accepted.
        EXPECT_TRUE(p.At(600, 400) == c.pen || p.At(600, 399) == c.pen);
        int drawn = 0;
        for (COLORREF px : p.pixels) drawn += px == c.pen;
        // The stroke is 321 wide and 200 high, so it steps by columns, and leaving out the end
        // point gives 321 pixels.
        EXPECT_EQ(drawn, 601 - 280) << "one pixel per column";
        // SelectObject returns the pen that was selected before, which reveals the one UpdateShots
        // left in place.
        EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), GetStockObject(c.dark ? WHITE_PEN : BLACK_PEN));
    }
}

TEST_F(ShotsTest, NoMovingShotSelectsNoPen)
{
    HDC dc = MakeScene(50, 50);
    ASSERT_NE(dc, nullptr);
    darkBackground = 0;
    Tables(1, 3);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    UpdateShots();
    // Getting the white pen back shows that the update, with its three shot slots free, never
    // selected another.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), GetStockObject(WHITE_PEN));
}

} // namespace
