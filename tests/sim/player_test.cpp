/*
 * Runs UpdatePlayer and FireWeapon under chosen keys and checks what one frame does to the craft's
 * position, speedState, the fire cooldown and the shot table. A frame polls the A key first and
 * may fire from the old position; the modifiers' speed draws and the move follow. The inputs and
 * results are globals, so each case sets the ones it depends on before the call. Several tests
 * replay the random numbers from a saved point, so an added, dropped or reordered draw in the
 * player code fails them even if the movement looks right.
 */
#include "sim/player.h"

#include "tests/sim/sim_fixture.h"
#include "tests/support/call_log.h"
#include "tests/support/reference_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testscene::RandomMark;

// The factor on each axis of a diagonal step. It is slightly above 1/sqrt(2), about 0.7071068, and
// the position tests compare exactly, so it can't be swapped for a computed root.
constexpr double K = 0.70711356243812761;
constexpr int A = 65;

class PlayerTest : public testsim::SimFixture {
protected:
    void SetUp() override
    {
        // Must come first: it saves the keyboard, lets go of the keys and installs the allocator
        // that Tables then grows through.
        SimFixture::SetUp();
        Tables(1, 1);
        // Large enough that one step from (1000, 700), 73 pixels at the fastest, stays clear of
        // the edges and the clamp can't hide a wrong step.
        sceneWidth = 2000;
        sceneHeight = 1500;
        playerX = 1000.0;
        playerY = 700.0;
        speedState = 0;
        fireCooldown = 100; // no shot unless a test wants one
    }
};

TEST_F(PlayerTest, SpeedFollowsShiftAndCtrlWithTheirDraws)
{
    struct Case {
        const char* name;
        bool shift, ctrl;
        int low, high;
        int draws;
    };
    // Shift gives 18 + (0..2) - 1, so 17 to 19. Ctrl truncates 37 * 1.6 to 59, then adds a swing
    // of -5..5 times a sign of -1..2, so -10..10, plus 0..4: 49 to 73. With both, the Shift speed
    // is scaled first: 17 becomes 27 and 19 becomes 30, so the range is 27 - 10 = 17 to 30 + 10 +
    // 4 = 44.
    const Case cases[] = {
        {"base", false, false, 37, 37, 0},
        {"shift", true, false, 17, 19, 1},
        {"ctrl", false, true, 49, 73, 3},
        {"shift and ctrl", true, true, 17, 44, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> keys = {VK_RIGHT};
        if (c.shift) keys.push_back(VK_SHIFT);
        if (c.ctrl) keys.push_back(VK_CONTROL);
        BYTE state[256] = {};
        for (int k : keys) state[k] = 0x80;
        SetKeyboardState(state);
        for (int round = 0; round < 60; ++round) {
            // Put back each round so that the distance from 1000 is this frame's step alone.
            playerX = 1000.0;
            const RandomMark mark;
            UpdatePlayer();
            const int s = static_cast<int>(playerX - 1000.0);
            EXPECT_EQ(playerX - 1000.0, s) << "whole-pixel step";
            EXPECT_GE(s, c.low);
            EXPECT_LE(s, c.high);
            // Read before Rewind, which moves the generator back. A wrong count ends the test
            // here, since the replay below would then compare unrelated numbers.
            ASSERT_EQ(mark.DrawsSince(), c.draws);

            // Replay: the Shift draw, then Ctrl's three in their order.
            mark.Rewind();
            int expected = 37;
            if (c.shift) expected = 18 + RandomBelow(3) - 1;
            if (c.ctrl) {
                const int fast = static_cast<int>(expected * 1.6);
                // Each draw has its own statement because C++ doesn't fix the order in which the
                // operands of one expression are evaluated, and the order decides which number
                // goes where.
                const int swing = RandomBelow(11) - 5;
                const int sign = RandomBelow(4) - 1;
                expected = fast + swing * sign + RandomBelow(5);
            }
            EXPECT_EQ(s, expected);
        }
    }
}

TEST_F(PlayerTest, ModifierDrawsHappenWithoutMovementToo)
{
    // No arrow is held, yet Shift's one draw and Ctrl's three are still spent, so the random
    // sequence doesn't depend on whether the craft moves.
    HoldKeys({VK_SHIFT, VK_CONTROL});
    const RandomMark mark;
    UpdatePlayer();
    EXPECT_EQ(mark.DrawsSince(), 4);
    EXPECT_EQ(playerX, 1000.0);
    EXPECT_EQ(playerY, 700.0);
}

TEST_F(PlayerTest, SpeedStateTransitions)
{
    struct Frame {
        std::vector<int> keys;
        int speedState;
    };
    struct Case {
        const char* name;
        int start;
        std::vector<Frame> frames;
    };
    // With an arrow held, Ctrl gives -2 even beside Shift, Shift alone gives -1, and no modifier
    // counts frames up to 100. Counting from a negative state restarts at 1, not at 0. Without an
    // arrow, Shift alone gives -1 and the other combinations here give 0.
    const Case cases[] = {
        {"no key", 5, {{{}, 0}}},
        {"counts moving frames", 0, {{{VK_RIGHT}, 1}, {{VK_LEFT}, 2}, {{VK_DOWN, VK_UP}, 3}}},
        {"shift release while moving", 0, {{{VK_SHIFT, VK_RIGHT}, -1}, {{VK_RIGHT}, 1}}},
        {"ctrl release while moving", 0, {{{VK_CONTROL, VK_RIGHT}, -2}, {{VK_RIGHT}, 1}}},
        {"ctrl release, shift kept", 0, {{{VK_SHIFT, VK_CONTROL, VK_UP}, -2}, {{VK_SHIFT, VK_UP}, -1}}},
        {"shift alone", 7, {{{VK_SHIFT}, -1}, {{VK_SHIFT}, -1}, {{}, 0}}},
        {"ctrl alone", 7, {{{VK_CONTROL}, 0}}},
        {"shift and ctrl, no arrow", 0, {{{VK_SHIFT, VK_CONTROL}, 0}}},
        {"count held at 100", 98, {{{VK_RIGHT}, 99}, {{VK_RIGHT}, 100}, {{VK_RIGHT}, 100}, {{}, 0}}},
        {"count above 100 is brought back", 150, {{{VK_LEFT}, 100}}},
        {"slow mode keeps -1 while moving", -1, {{{VK_SHIFT, VK_LEFT}, -1}, {{VK_SHIFT, VK_LEFT}, -1}}},
        {"fast mode ends at rest", -2, {{{}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set once per case, not per frame: each frame continues from the state the one before it
        // left.
        speedState = c.start;
        int n = 0;
        for (const Frame& f : c.frames) {
            BYTE state[256] = {};
            for (int k : f.keys) state[k] = 0x80;
            SetKeyboardState(state);
            playerX = 1000.0;
            playerY = 700.0;
            EXPECT_EQ(UpdatePlayer(), f.speedState) << "frame " << n;
            EXPECT_EQ(speedState, f.speedState) << "frame " << n;
            ++n;
        }
    }
}

TEST_F(PlayerTest, CooldownStepsOfAFrame)
{
    struct Case {
        const char* name;
        std::vector<int> keys;
        int start;
        int expected;
    };
    // A frame takes 2 off at rest and 1 while moving; Shift takes 4 more and Ctrl 1 more, so both
    // at rest turn 50 into 43. Holding A takes another 1 inside FireWeapon: 5 becomes 3 while
    // moving. From 1, that step only reaches 0 without firing, and the frame's own step ends at
    // -1. The last case expects wraparound: INT32_MIN + 2 - 6 becomes 2147483644, computed in
    // unsigned because signed overflow is undefined.
    const Case cases[] = {
        {"no key", {}, 50, 48},
        {"moving", {VK_RIGHT}, 50, 49},
        {"shift alone", {VK_SHIFT}, 50, 44},
        {"shift moving", {VK_SHIFT, VK_LEFT}, 50, 45},
        {"ctrl alone", {VK_CONTROL}, 50, 47},
        {"ctrl moving", {VK_CONTROL, VK_UP}, 50, 48},
        {"shift and ctrl alone", {VK_SHIFT, VK_CONTROL}, 50, 43},
        {"A while cooling down", {A, VK_RIGHT}, 5, 3},
        {"A at 1: no shot yet", {A, VK_RIGHT}, 1, -1},
        {"falls below zero unbounded", {}, -1000, -1002},
        {"wraps past the least int", {VK_SHIFT}, INT32_MIN + 2, static_cast<int>(static_cast<unsigned>(INT32_MIN) + 2u - 6u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE state[256] = {};
        for (int k : c.keys) state[k] = 0x80;
        SetKeyboardState(state);
        fireCooldown = c.start;
        // Frees the slot again so that a state of 0 after the frame speaks for this case alone.
        shots[0].state = 0;
        UpdatePlayer();
        EXPECT_EQ(fireCooldown, c.expected);
        EXPECT_EQ(shots[0].state, 0) << "no shot";
    }
}

TEST_F(PlayerTest, FiringSetsTheCooldownBeforeAiming)
{
    HoldKeys({A, VK_RIGHT});
    Tables(3, 1);
    PlaceEnemy(2, 50, 60, 5);
    fireCooldown = 0;
    playerX = 300.0;

    // The draws the rules ask for, from the test's own random source: the
    // cooldown, then target tries among the three slots until one lands on
    // the live slot 2 (or all three miss and the lowest live one is taken).
    reference::Random random;
    // The reference generator takes over the program's current state, so it must be filled before
    // UpdatePlayer advances that state.
    random.carry = randomCarry;
    random.count = randomCallCount;
    random.seconds = testscene::kSceneSeconds;
    std::vector<std::string> expected;
    // Writes each draw in the call log's own text form, so the two lists can be compared whole,
    // with arguments, results and order.
    auto draw = [&](int n) {
        const int v = random.Below(n);
        expected.push_back("RandomBelow(" + std::to_string(n) + ")=" + std::to_string(v));
        return v;
    };
    // Drawn ahead of the target tries: 0..9 plus 3 gives a cooldown of 3 to 12.
    const int cooldown = draw(10) + 3;
    // The draws happen in the condition. Testing the attempt count first stops a fourth draw after
    // three misses.
    for (int attempt = 0; attempt < 3 && draw(3) != 2; ++attempt) {
    }

    calllog::Start();
    UpdatePlayer();
    calllog::Stop();
    std::vector<std::string> draws;
    std::vector<std::string> keysBeforeFirstDraw;
    // Splits the log at its first draw: draws go to one list, and calls logged before that draw go
    // to the other. Calls after it that are not draws are dropped.
    for (const std::string& entry : calllog::Entries()) {
        if (entry.rfind("RandomBelow(", 0) == 0) {
            draws.push_back(entry);
        } else if (draws.empty()) {
            keysBeforeFirstDraw.push_back(entry);
        }
    }
    EXPECT_EQ(draws, expected);
    // A is polled, and the shot fired, before any other key is looked at.
    EXPECT_EQ(keysBeforeFirstDraw, (std::vector<std::string>{"GetKeyState(65)"}));
    // The new cooldown already loses the moving frame's 1 in the frame that sets it.
    EXPECT_EQ(fireCooldown, cooldown - 1);

    // The shot left from where the craft was before this frame's move,
    // aimed at the live enemy.
    ASSERT_EQ(shots[0].state, 1);
    EXPECT_EQ(shots[0].x, 300.0);
    EXPECT_EQ(shots[0].y, 700.0);
    // From (300, 700) to the enemy at (50, 60) is (-250, -640). Aiming after the move would start
    // from x = 337 and fail here.
    const double d = std::sqrt(250.0 * 250.0 + 640.0 * 640.0);
    EXPECT_DOUBLE_EQ(shots[0].dirX, -250.0 / d);
    EXPECT_DOUBLE_EQ(shots[0].dirY, -640.0 / d);
    EXPECT_EQ(playerX, 337.0);

    // A cooldown of 3 lets the next shot go two frames later.
    fireCooldown = 3 - 1;
    UpdatePlayer(); // 2: -1 in FireWeapon, -1 after
    EXPECT_EQ(FirstFreeShot(), -1);
    EXPECT_EQ(fireCooldown, 0);
    // The only slot still holds the first shot, so the second has to append and shows up as a
    // table one longer.
    const int before = shotCount;
    UpdatePlayer();
    EXPECT_EQ(shotCount, before + 1);
}

TEST_F(PlayerTest, FiresFromTheTruncatedPosition)
{
    struct Case {
        double x, y;
        int shotX, shotY;
    };
    // Truncation goes toward zero: -0.5 becomes 0 and -9.7 becomes -9, where rounding down would
    // give -1 and -10.
    const Case cases[] = {
        {-0.5, -9.7, 0, -9},
        {10.99, 5.5, 10, 5},
        {-10.0, 1999.9, -10, 1999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Tables(1, 1);
        fireCooldown = 0;
        playerX = c.x;
        playerY = c.y;
        FireWeapon(A);
        ASSERT_EQ(shots[0].state, 1);
        EXPECT_EQ(shots[0].x, c.shotX);
        EXPECT_EQ(shots[0].y, c.shotY);
        EXPECT_GE(fireCooldown, 3);
        EXPECT_LE(fireCooldown, 12);
    }
}

// 65 + 65536 is 0x10041 and 65 - 65536 is 0xFFFF0041; both keep 65 in the low sixteen bits and so
// fire.
TEST_F(PlayerTest, FireWeaponActsOnTheAKeyOnly)
{
    struct Case {
        int key;
        bool fires;
    };
    // The key is compared as a 16-bit value.
    const Case cases[] = {{65, true}, {65 + 65536, true}, {66, false}, {65 - 65536, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Tables(1, 1);
        fireCooldown = 0;
        const RandomMark mark;
        FireWeapon(c.key);
        EXPECT_EQ(shots[0].state == 1, c.fires);
        // A shot sets at least 3, while a refused key leaves the cooldown at 0 without even
        // counting it down, so nonzero means fired.
        EXPECT_EQ(fireCooldown != 0, c.fires);
        if (!c.fires) {
            EXPECT_EQ(mark.DrawsSince(), 0);
        }
    }
}

TEST_F(PlayerTest, MovesByKeyTable)
{
    const double d = 37 * K;
    struct Case {
        std::vector<int> keys;
        double dx, dy;
    };
    // Left wins over right. Beside a sideways key, down wins over up, but down and up on their own
    // cancel out.
    const Case cases[] = {
        {{VK_LEFT}, -37, 0},
        {{VK_RIGHT}, 37, 0},
        {{VK_UP}, 0, -37},
        {{VK_DOWN}, 0, 37},
        {{VK_LEFT, VK_RIGHT}, -37, 0},
        {{VK_LEFT, VK_DOWN}, -d, d},
        {{VK_LEFT, VK_UP}, -d, -d},
        {{VK_RIGHT, VK_DOWN}, d, d},
        {{VK_RIGHT, VK_UP}, d, -d},
        {{VK_LEFT, VK_DOWN, VK_UP}, -d, d},
        {{VK_RIGHT, VK_DOWN, VK_UP}, d, d},
        {{VK_LEFT, VK_RIGHT, VK_DOWN, VK_UP}, -d, d},
        {{VK_DOWN, VK_UP}, 0, 0},
    };
    for (const Case& c : cases) {
        BYTE state[256] = {};
        for (int k : c.keys) state[k] = 0x80;
        SetKeyboardState(state);
        playerX = 1000.0;
        playerY = 700.0;
        UpdatePlayer();
        EXPECT_EQ(playerX, 1000.0 + c.dx) << c.keys.size() << " keys, first " << c.keys[0];
        EXPECT_EQ(playerY, 700.0 + c.dy) << c.keys.size() << " keys, first " << c.keys[0];
    }
}

TEST_F(PlayerTest, DiagonalStepIsThirtySevenTimesK)
{
    HoldKeys({VK_RIGHT, VK_DOWN});
    // Starting from zero makes the end position the step itself, with no rounding from adding it
    // to a larger number.
    playerX = 0.0;
    playerY = 0.0;
    UpdatePlayer();
    EXPECT_EQ(playerX, 37 * 0.7071135624381276);
    EXPECT_EQ(playerY, 37 * 0.7071135624381276);
    // Larger than 37 / sqrt(2) from the fourth decimal place on.
    EXPECT_GT(playerX - 37 / std::sqrt(2.0), 2e-4);
}

TEST_F(PlayerTest, ClampsToTheScene)
{
    struct Case {
        const char* name;
        int width, height;
        std::vector<int> keys;
        double x, y;
        double endX, endY;
    };
    // The range runs from -10, not 0, up to the full width or height: 20 - 37 = -17 stops at -10,
    // and 90 + 37 = 127 stops at 100. The clamp also acts at rest, and an empty scene still leaves
    // the range -10 to 0.
    const Case cases[] = {
        {"past the left edge", 100, 80, {VK_LEFT}, 20.0, 40.0, -10.0, 40.0},
        {"held at the left edge", 100, 80, {VK_LEFT}, -10.0, 40.0, -10.0, 40.0},
        {"past the top", 100, 80, {VK_UP}, 50.0, 5.0, 50.0, -10.0},
        {"past the right edge", 100, 80, {VK_RIGHT}, 90.0, 40.0, 100.0, 40.0},
        {"past the bottom", 100, 80, {VK_DOWN}, 50.0, 70.0, 50.0, 80.0},
        {"outside, at rest", 100, 80, {}, 150.0, -30.0, 100.0, -10.0},
        {"diagonal into a corner", 100, 80, {VK_RIGHT, VK_DOWN}, 95.0, 75.0, 100.0, 80.0},
        {"empty scene, right", 0, 0, {VK_RIGHT}, 0.0, 0.0, 0.0, 0.0},
        {"empty scene, left and up", 0, 0, {VK_LEFT, VK_UP}, 0.0, 0.0, -10.0, -10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sceneWidth = c.width;
        sceneHeight = c.height;
        BYTE state[256] = {};
        for (int k : c.keys) state[k] = 0x80;
        SetKeyboardState(state);
        playerX = c.x;
        playerY = c.y;
        UpdatePlayer();
        EXPECT_EQ(playerX, c.endX);
        EXPECT_EQ(playerY, c.endY);
    }
}

} // namespace
