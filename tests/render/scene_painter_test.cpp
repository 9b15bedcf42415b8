#include "render/scene_painter.h"

#include "scene/convert.h"
#include "tests/render/surface_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace {

using testscene::Picture;
using testscene::RandomMark;

// The painter's state machine, written out step by step from the frame's
// rules, drawing from the (rewound) random source in the same order the
// painter must. Comparing it with the painter after each frame checks the
// number, order and ranges of the draws, not only their count.
struct PainterModel {
    std::int32_t a = 0, aFalling = 0, b = 0, bFalling = 0, c = 0, cFalling = 0;
    std::array<std::int32_t, 6> t{};
    std::array<std::int32_t, 8> j{};
    std::int32_t previous = 0, core = 0, ring = 0;
    std::int32_t startX = 0, startY = 0, firstArm = 0, driftY = 0, driftX = 0, extraTurns = 0, shrink = 0;
    bool started = false;
    bool redrewSpiral = false;

    static PainterModel Current()
    {
        PainterModel m;
        m.a = levelA;
        m.aFalling = levelAFalling;
        m.b = levelB;
        m.bFalling = levelBFalling;
        m.c = levelC;
        m.cFalling = levelCFalling;
        std::copy(std::begin(triangleOffsets), std::end(triangleOffsets), m.t.begin());
        std::copy(std::begin(hullOffsets), std::end(hullOffsets), m.j.begin());
        m.previous = previousSpeedState;
        m.core = coreCycles;
        m.ring = ringRadius;
        m.startX = spiralStartX;
        m.startY = spiralStartY;
        m.firstArm = spiralFirstArm;
        m.driftY = spiralDriftY;
        m.driftX = spiralDriftX;
        m.extraTurns = spiralExtraTurns;
        m.shrink = spiralShrink;
        m.started = scenePainterStarted;
        return m;
    }

    void Frame(int s, int height)
    {
        const bool first = !started;
        if (first) {
            for (auto& v : t) {
                v = RandomBelow(10);
            }
        }
        a += aFalling ? -1 : 1;
        b += bFalling ? -1 : 1;
        c += cFalling ? -2 : 2;
        if (RandomBelow(3) == 0) {
            cFalling = !cFalling;
        }
        if (a == 0) aFalling = 0;
        if (a == 254) aFalling = 1;
        if (b == 0) bFalling = 0;
        if (b == 254) bFalling = 1;
        if (first) {
            core = RandomBelow(2);
        }
        for (int i = 0; i < 4; ++i) {
            RandomBelow(4); // core dot
        }
        int bound = s == -1 ? 20 : 80;
        if (s != -2 && previous == -2) bound -= 20;
        const int step = (s != -1 && previous == -1) ? RandomBelow(10) + 25 : s / 10;
        const int pull = (s == 0 && previous > 0) ? 40 : 1;
        previous = s;
        for (auto& v : j) {
            const int da = RandomBelow(step + 13) - 6;
            const int db = RandomBelow(pull);
            v += da - db;
            if (v > bound) v -= RandomBelow(10) + 10;
            if (v < -bound) v += RandomBelow(10) + 10;
        }
        if (s == -2) {
            for (auto& v : j) {
                v += RandomBelow(step + 13) - 6;
            }
        }
        const int ranges[6] = {15, 25, 13, 22, 11, 22};
        for (int i = 0; i < 6; ++i) {
            t[static_cast<std::size_t>(i)] = RandomBelow(ranges[i]);
        }
        ring += s == -1 ? RandomBelow(5) - 2 : RandomBelow(13) - 6;
        if (ring > 100) ring = 24;
        if (ring < -100) ring = 11;
        for (int i = 0; i < 4; ++i) {
            RandomBelow(5); // grey circle
        }
        RandomBelow(256); // flicker red
        for (int i = 0; i < 4; ++i) {
            RandomBelow(11);
            RandomBelow(30);
        }
        if (first) {
            startX = RandomBelow(124) - 62;
            startY = RandomBelow(120) - 60;
            firstArm = height + RandomBelow(height / 2);
            driftY = RandomBelow(12) - 6;
            driftX = RandomBelow(17) - 8;
            extraTurns = RandomBelow(18) - 3;
        }
        redrewSpiral = RandomBelow(500) == 1;
        if (redrewSpiral) {
            firstArm = height + RandomBelow(height / 2);
            driftY = RandomBelow(11) - 5;
            driftX = RandomBelow(17) - 8;
            startX = RandomBelow(124) - 62;
            startY = RandomBelow(120) - 60;
            extraTurns = RandomBelow(18) - 3;
        }
        if (first) {
            shrink = RandomBelow(36) + 7;
        }
        // A redrawn turn count applies to this frame's spiral already.
        for (int i = 0; i < (extraTurns + 5) * 4; ++i) {
            RandomBelow(3);
            RandomBelow(3);
        }
        started = true;
    }

    // Puts this state into the painter.
    void Apply() const
    {
        levelA = a;
        levelAFalling = aFalling;
        levelB = b;
        levelBFalling = bFalling;
        levelC = c;
        levelCFalling = cFalling;
        std::copy(t.begin(), t.end(), std::begin(triangleOffsets));
        std::copy(j.begin(), j.end(), std::begin(hullOffsets));
        previousSpeedState = previous;
        coreCycles = core;
        ringRadius = ring;
        spiralStartX = startX;
        spiralStartY = startY;
        spiralFirstArm = firstArm;
        spiralDriftY = driftY;
        spiralDriftX = driftX;
        spiralExtraTurns = extraTurns;
        spiralShrink = shrink;
        scenePainterStarted = started;
    }

    void ExpectMatchesPainter(const char* where) const
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(levelA, a);
        EXPECT_EQ(levelAFalling, aFalling);
        EXPECT_EQ(levelB, b);
        EXPECT_EQ(levelBFalling, bFalling);
        EXPECT_EQ(levelC, c);
        EXPECT_EQ(levelCFalling, cFalling);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(triangleOffsets[i], t[i]) << "t" << i;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(hullOffsets[i], j[i]) << "j" << i;
        }
        EXPECT_EQ(previousSpeedState, previous);
        EXPECT_EQ(coreCycles, core);
        EXPECT_EQ(ringRadius, ring);
        EXPECT_EQ(spiralStartX, startX);
        EXPECT_EQ(spiralStartY, startY);
        EXPECT_EQ(spiralFirstArm, firstArm);
        EXPECT_EQ(spiralDriftY, driftY);
        EXPECT_EQ(spiralDriftX, driftX);
        EXPECT_EQ(spiralExtraTurns, extraTurns);
        EXPECT_EQ(spiralShrink, shrink);
        EXPECT_TRUE(scenePainterStarted);
    }
};

class ScenePainterTest : public testscene::SceneFixture {
protected:
    // Paints one frame and checks it against the model replaying the same
    // draws; returns whether the spiral values were drawn anew.
    bool CheckedFrame(int s, const char* where)
    {
        PainterModel model = PainterModel::Current();
        const RandomMark mark;
        PaintScene(s);
        const std::int32_t carry = randomCarry;
        const std::int32_t count = randomCallCount;
        mark.Rewind();
        model.Frame(s, sceneHeight);
        EXPECT_EQ(randomCallCount, count) << where << ": number of draws";
        EXPECT_EQ(randomCarry, carry) << where;
        model.ExpectMatchesPainter(where);
        return model.redrewSpiral;
    }
};

constexpr COLORREF hullFirst = RGB(1, 201, 2);
constexpr COLORREF triangleFirst = RGB(157, 201, 4);
constexpr COLORREF coreFirst = RGB(201, 2, 1);
constexpr COLORREF pureRed = RGB(255, 0, 0);

// Whether every pixel of `colour` lies within `reach` of (cx, cy) on both
// axes, and how many there are.
int CountNear(const Picture& p, COLORREF colour, int cx, int cy, int reach, bool* within)
{
    int n = 0;
    *within = true;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.At(x, y) != colour) {
                continue;
            }
            ++n;
            if (x < cx - reach || x > cx + reach || y < cy - reach || y > cy + reach) {
                *within = false;
            }
        }
    }
    return n;
}

TEST_F(ScenePainterTest, FirstFrameColoursAndHullSquare)
{
    // Several random states: the figures jitter differently in each, the
    // first frame's colours and square do not.
    for (std::int32_t carry : {4321, 17, 30000}) {
        SCOPED_TRACE(carry);
        RestartSurfacePool();
        RestoreScenePainterStart();
        randomCarry = carry;
        ASSERT_NE(MakeScene(200, 150), nullptr);
        playerX = 100.0;
        playerY = 75.0;
        darkBackground = 0;
        PaintScene(0);
        EXPECT_EQ(levelA, 201);
        EXPECT_EQ(levelB, 1);
        EXPECT_EQ(levelC, 2);
        const Picture p = ReadSurface();

        // The hull pen draws the square at 20 pixels and the ring of
        // radius 20 inside it, nothing beyond. Later figures (flicker
        // ellipse, spiral) may cross a few of its pixels.
        bool allNear = false;
        EXPECT_GT(CountNear(p, hullFirst, 100, 75, 20, &allNear), 0);
        EXPECT_TRUE(allNear) << "hull colour outside the 20-pixel square";
        // Every square pixel is the hull colour unless the flicker pen
        // (green and blue 100), the only one drawn later that reaches this
        // far, crossed it.
        int onSquare = 0;
        auto onEdge = [&](int x, int y) {
            const COLORREF c = p.At(x, y);
            onSquare += c == hullFirst;
            EXPECT_TRUE(c == hullFirst || (GetGValue(c) == 100 && GetBValue(c) == 100))
                << "(" << x << ", " << y << ") is " << std::hex << c;
        };
        for (int k = -20; k <= 20; ++k) {
            onEdge(100 + k, 55);
            onEdge(100 + k, 95);
            onEdge(80, 75 + k);
            onEdge(120, 75 + k);
        }
        EXPECT_GE(onSquare, 110) << "of 164 square pixels";

        // First-frame triangle offsets are 0 to 9.
        EXPECT_GT(CountNear(p, triangleFirst, 100, 75, 9, &allNear), 0);
        EXPECT_TRUE(allNear);
        // The core dot is at most 3 pixels from the craft, in the core
        // colour or pure red as coreCycles says.
        const COLORREF core = coreCycles != 0 ? coreFirst : pureRed;
        const COLORREF other = coreCycles != 0 ? pureRed : coreFirst;
        CountNear(p, core, 100, 75, 3, &allNear);
        EXPECT_TRUE(allNear);
        EXPECT_EQ(p.Count(other), 0);

        // White background inside a black outline; the spiral and the
        // craft cover only a small part of it.
        EXPECT_GT(p.Count(RGB(255, 255, 255)), 200 * 150 * 6 / 10);
        EXPECT_EQ(p.At(199, 149), RGB(0, 0, 0));
    }
}

TEST_F(ScenePainterTest, DarkBackgroundIsBlack)
{
    ASSERT_NE(MakeScene(120, 90), nullptr);
    playerX = 60.0;
    playerY = 45.0;
    darkBackground = 1;
    PaintScene(0);
    const Picture p = ReadSurface();
    EXPECT_GT(p.Count(RGB(0, 0, 0)), 120 * 90 * 6 / 10);
    EXPECT_EQ(p.Count(RGB(255, 255, 255)), 0);
}

TEST_F(ScenePainterTest, DrawsFollowTheFrameRulesInOrder)
{
    // A sequence of speed states that takes every branch of the hull
    // update: slow after fast (bound 0), fast after slow (step 25 to 34),
    // rest after movement (the pull), rest after slow and after fast, and a
    // long run of movement. Without a surface the frames are quick; the
    // draws are the same as with one.
    sceneWidth = 640;
    sceneHeight = 480;
    playerX = 300.5;
    playerY = 200.25;
    const int pattern[] = {0, -1, -1, -2, -2, -1, 0, 5, 37, 100, 0, -2, 0, -1, 100, -2, 1, 0};
    int redraws = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        const int s = pattern[frame % (sizeof pattern / sizeof pattern[0])];
        redraws += CheckedFrame(s, frame == 0 ? "first frame" : "later frame");
        if (HasFailure()) {
            FAIL() << "diverged at frame " << frame << " with s = " << s;
        }
    }
    // The fixed random state reaches the rare spiral redraw.
    EXPECT_GT(redraws, 0);
    EXPECT_EQ(playerX, 300.5);
    EXPECT_EQ(playerY, 200.25);
}

TEST_F(ScenePainterTest, FirstFrameValuesAreDrawnOnce)
{
    sceneWidth = 300;
    sceneHeight = 200;
    const RandomMark first;
    PaintScene(0);
    const int firstDraws = first.DrawsSince();
    const PainterModel afterFirst = PainterModel::Current();
    EXPECT_GE(spiralFirstArm, 200);
    EXPECT_LE(spiralFirstArm, 299);
    EXPECT_GE(spiralShrink, 7);
    EXPECT_LE(spiralShrink, 42);
    EXPECT_GE(spiralExtraTurns + 5, 2);
    EXPECT_LE(spiralExtraTurns + 5, 19);
    EXPECT_GE(spiralStartX, -62);
    EXPECT_LE(spiralStartX, 61);
    EXPECT_GE(spiralStartY, -60);
    EXPECT_LE(spiralStartY, 59);
    EXPECT_GE(spiralDriftY, -6);
    EXPECT_LE(spiralDriftY, 5);

    // The second frame, from the same random state, draws exactly the 14
    // first-frame values fewer (6 triangle, 1 core, 6 spiral, 1 shrink)
    // and keeps them.
    first.Rewind();
    PaintScene(0);
    EXPECT_EQ(first.DrawsSince(), firstDraws - 14);
    EXPECT_EQ(spiralShrink, afterFirst.shrink);
    EXPECT_EQ(coreCycles, afterFirst.core);
    EXPECT_EQ(spiralStartX, afterFirst.startX);
    EXPECT_EQ(spiralStartY, afterFirst.startY);
    EXPECT_EQ(spiralFirstArm, afterFirst.firstArm);
    EXPECT_EQ(spiralDriftX, afterFirst.driftX);
    EXPECT_EQ(spiralDriftY, afterFirst.driftY);
    EXPECT_EQ(spiralExtraTurns, afterFirst.extraTurns);
}

TEST_F(ScenePainterTest, HullBoundsFollowTheSpeedChange)
{
    sceneWidth = 640;
    sceneHeight = 480;
    PaintScene(0); // past the first frame
    struct Case {
        const char* name;
        int previous;
        int s;
        int start;     // every offset before the frame
        int low, high; // where every offset must end
    };
    // With step 0, a = RandomBelow(13) - 6 moves an offset by -6..6. An
    // offset above the bound then drops by 10..19; one below -bound rises.
    const Case cases[] = {
        {"slow after slow, bound 20", -1, -1, 20, 2, 20},
        {"slow after fast, bound 0", -2, -1, 20, 0, 18},
        {"rest after rest, bound 80", 0, 0, 60, 54, 66},
        {"rest after fast, bound 60", -2, 0, 60, 42, 60},
        {"moving after fast, bound 60", -2, 40, 60, 42, 60},
        {"rest after movement, pull up to 39", 50, 0, 20, 14 - 39, 26},
        {"moving at 100, step 10", 99, 100, 20, 14, 36},
        {"moving after slow, step 25 to 34", -1, 3, 20, 14, 60},
        {"fast after fast, second step", -2, -2, 20, 8, 32},
        {"fast after slow, two wide steps", -1, -2, 20, 8, 100},
        {"slow pulls up from below", -1, -1, -20, -20, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 20; ++round) {
            std::fill(std::begin(hullOffsets), std::end(hullOffsets), c.start);
            previousSpeedState = c.previous;
            CheckedFrame(c.s, c.name);
            for (std::int32_t v : hullOffsets) {
                EXPECT_GE(v, c.low);
                EXPECT_LE(v, c.high);
            }
        }
    }
}

TEST_F(ScenePainterTest, PullOnlyWhenComingToRestAfterMovement)
{
    sceneWidth = 640;
    sceneHeight = 480;
    PaintScene(0);
    for (int previous : {1, 100, -1, -2, 0}) {
        SCOPED_TRACE(previous);
        int lowest = 1000;
        for (int round = 0; round < 10; ++round) {
            std::fill(std::begin(hullOffsets), std::end(hullOffsets), 20);
            previousSpeedState = previous;
            PaintScene(0);
            for (std::int32_t v : hullOffsets) {
                lowest = std::min(lowest, static_cast<int>(v));
            }
        }
        // Without the pull an offset from 20 never falls below 14.
        if (previous > 0) {
            EXPECT_LT(lowest, 14);
        } else {
            EXPECT_GE(lowest, 14);
        }
    }
}

TEST_F(ScenePainterTest, RingRadiusSnapsBackBeyondHundred)
{
    sceneWidth = 640;
    sceneHeight = 480;
    PaintScene(0);
    struct Case {
        int start;
        int s;
        int snapped;   // what a radius past the limit becomes
        int low, high; // otherwise the radius ends within
    };
    const Case cases[] = {
        {100, 0, 24, 94, 100},
        {100, -1, 24, 98, 100},
        {-100, 0, 11, -100, -94},
        {-100, -2, 11, -100, -94},
        {-100, -1, 11, -100, -98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " at s " << c.s);
        int snaps = 0, stays = 0;
        for (int round = 0; round < 40; ++round) {
            ringRadius = c.start;
            PaintScene(c.s);
            if (ringRadius == c.snapped) {
                ++snaps;
            } else {
                ++stays;
                EXPECT_GE(ringRadius, c.low);
                EXPECT_LE(ringRadius, c.high);
            }
        }
        EXPECT_GT(snaps, 0);
        EXPECT_GT(stays, 0);
    }
}

TEST_F(ScenePainterTest, NegativeRingRadiusDrawsTheSameRing)
{
    ASSERT_NE(MakeScene(200, 160), nullptr);
    playerX = 100.0;
    playerY = 80.0;
    PaintScene(0);
    PainterModel before = PainterModel::Current();
    const RandomMark mark;

    before.ring = 60;
    before.Apply();
    PaintScene(0);
    const Picture positive = ReadSurface();
    const COLORREF hull = RGB(LowByte(levelB), LowByte(levelA), LowByte(levelC));

    mark.Rewind();
    before.ring = -60;
    before.Apply();
    PaintScene(0);
    const Picture negative = ReadSurface();

    EXPECT_TRUE(positive.pixels == negative.pixels);
    // The ring is really drawn: the hull colour reaches 59 pixels to the
    // right of the craft, and nothing of it lies beyond its box.
    int atEdge = 0, beyond = 0;
    for (int y = 0; y < positive.height; ++y) {
        atEdge += positive.At(159, y) == hull;
        beyond += positive.At(160, y) == hull || positive.At(39, y) == hull;
    }
    EXPECT_GT(atEdge, 0);
    EXPECT_EQ(beyond, 0);
}

TEST_F(ScenePainterTest, NoSurfaceAdvancesTheSameState)
{
    sceneWidth = 320;
    sceneHeight = 240;
    playerX = 100.0;
    playerY = 80.0;
    const RandomMark mark;
    const int speeds[] = {0, 1, 2, -1, -2, 0};
    for (int s : speeds) {
        PaintScene(s);
    }
    const PainterModel unpainted = PainterModel::Current();
    const std::int32_t carry = randomCarry, count = randomCallCount;

    RestoreScenePainterStart();
    mark.Rewind();
    ASSERT_NE(MakeScene(320, 240), nullptr);
    const long objects = testscene::LiveGdiObjects();
    for (int s : speeds) {
        PaintScene(s);
    }
    EXPECT_EQ(testscene::LiveGdiObjects(), objects);
    EXPECT_EQ(randomCarry, carry);
    EXPECT_EQ(randomCallCount, count);
    unpainted.ExpectMatchesPainter("with a surface");
}

TEST_F(ScenePainterTest, EveryPenDeletedAndStockObjectsLeftSelected)
{
    HDC dc = MakeScene(160, 120);
    ASSERT_NE(dc, nullptr);
    playerX = 80.0;
    playerY = 60.0;
    HGDIOBJ whitePen = GetStockObject(WHITE_PEN);
    HGDIOBJ nullBrush = GetStockObject(NULL_BRUSH);
    const long objects = testscene::LiveGdiObjects();
    struct Case {
        int core;
        int s;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {1, 0}, {0, -1}, {1, -2}, {0, 100}, {1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "core " << c.core << " s " << c.s);
        if (c.core >= 0) {
            coreCycles = c.core; // the first frame draws its own
        }
        PaintScene(c.s);
        EXPECT_EQ(testscene::LiveGdiObjects(), objects);
        // SelectObject tells what was selected, and puts it back.
        EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), whitePen);
        SelectObject(dc, whitePen);
        EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), nullBrush);
        SelectObject(dc, nullBrush);
    }
}

TEST_F(ScenePainterTest, EmptySceneDrawsNothingAndCleansUp)
{
    // A 0 x 0 scene (the preview): the arm starts at 0, since
    // RandomBelow(0) is 0, and every pen is still deleted.
    HDC dc = MakeScene(0, 0);
    ASSERT_NE(dc, nullptr);
    const long objects = testscene::LiveGdiObjects();
    for (int frame = 0; frame < 5; ++frame) {
        CheckedFrame(frame % 2 == 0 ? 0 : -2, "0 x 0");
    }
    EXPECT_EQ(spiralFirstArm, 0);
    EXPECT_EQ(testscene::LiveGdiObjects(), objects);
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), GetStockObject(WHITE_PEN));
    SelectObject(dc, GetStockObject(WHITE_PEN));
}

TEST_F(ScenePainterTest, ColourLevelsTurnAndWrap)
{
    sceneWidth = 64;
    sceneHeight = 48;
    PaintScene(0);
    struct Case {
        const char* name;
        std::int32_t a, aFalling, b, bFalling, c, cFalling;
        std::int32_t a1, aFalling1, b1, bFalling1;
    };
    const Case cases[] = {
        {"turn at 254", 253, 0, 253, 0, 0, 0, 254, 1, 254, 1},
        {"turn at 0", 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
        {"go on down", 254, 1, 100, 1, 0, 0, 253, 1, 99, 1},
        {"levelC past 2^31", 10, 0, 10, 0, INT32_MAX - 1, 0, 11, 0, 11, 0},
        {"levelC below -2^31", 10, 0, 10, 0, INT32_MIN + 1, 1, 11, 0, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelA = c.a;
        levelAFalling = c.aFalling;
        levelB = c.b;
        levelBFalling = c.bFalling;
        levelC = c.c;
        levelCFalling = c.cFalling;
        PaintScene(0);
        EXPECT_EQ(levelA, c.a1);
        EXPECT_EQ(levelAFalling, c.aFalling1);
        EXPECT_EQ(levelB, c.b1);
        EXPECT_EQ(levelBFalling, c.bFalling1);
        const std::uint32_t step = c.cFalling != 0 ? 0xFFFFFFFEu : 2u;
        EXPECT_EQ(levelC, static_cast<std::int32_t>(static_cast<std::uint32_t>(c.c) + step));
    }
}

TEST_F(ScenePainterTest, TriangleBlueIsLowByteOfLevelCSquared)
{
    ASSERT_NE(MakeScene(120, 100), nullptr);
    playerX = 60.0;
    playerY = 50.0;
    PaintScene(0);
    // levelC reaches 46341 in this frame; its square passes 2^31 and its
    // low byte is that of 5 * 5.
    for (std::int32_t c : {46339, -46343, 1000001}) {
        SCOPED_TRACE(c);
        levelC = c;
        levelCFalling = 0;
        levelA = 100;
        levelAFalling = 0;
        levelB = 100;
        levelBFalling = 0;
        std::fill(std::begin(triangleOffsets), std::end(triangleOffsets), 9);
        PaintScene(0);
        const std::uint32_t low = static_cast<std::uint32_t>(c + 2) & 0xFFu;
        const COLORREF triangle = RGB((101 + 156) & 0xFF, 101, (low * low) & 0xFFu);
        const Picture p = ReadSurface();
        EXPECT_GT(p.Count(triangle), 5);
    }
}

} // namespace
