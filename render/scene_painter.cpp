/*
 * Renders one frame of the background and the craft at playerX, playerY onto surface 0. PaintScene
 * drives it: it steps the colour levels, draws each figure, moves the hull, triangle and ring
 * values on for the next frame, and ends with a square spiral. The animation lives in the
 * variables below, which last from call to call. Pens form a chain in which a new one replaces and
 * deletes the last, and a stock pen closes it. The order of the random draws matters, since each
 * leaves state that feeds the next.
 */
#include "render/scene_painter.h"

#include "platform/win32.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "scene/convert.h"
#include "scene/random.h"
#include "scene/state.h"

std::int32_t levelA = 200;
std::int32_t levelAFalling = 0;
std::int32_t levelB = 0;
std::int32_t levelBFalling = 0;
std::int32_t levelC = 0;
std::int32_t levelCFalling = 0;
std::int32_t triangleOffsets[6] = {0, 0, 0, 0, 0, 0};
std::int32_t hullOffsets[8] = {20, 20, 20, 20, 20, 20, 20, 20};
std::int32_t previousSpeedState = 0;
// Drawn once, on the first frame: 0 keeps the core dot red, 1 lets it follow the levels.
std::int32_t coreCycles = 0;
std::int32_t ringRadius = 20;
std::int32_t spiralStartX = 0;
std::int32_t spiralStartY = 0;
std::int32_t spiralFirstArm = 0;
std::int32_t spiralDriftY = 0;
std::int32_t spiralDriftX = 0;
std::int32_t spiralExtraTurns = 0;
std::int32_t spiralShrink = 0;
bool scenePainterStarted = false;

namespace {

// Creates a pen and selects it, deleting the pen it replaces. When nothing
// could be selected (no surface) the new pen is deleted at once, so a
// frame without a surface leaks nothing either.
void SelectNewPen(HDC dc, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 0, colour);
    HGDIOBJ replaced = SelectObject(dc, pen);
    if (replaced != nullptr) {
        // GDI must not delete a pen that is still selected, so the old one goes only after the
        // swap.
        DeleteObject(replaced);
    } else if (pen != nullptr) {
        DeleteObject(pen);
    }
}

// Draws from the random source, offset by `shift`, in 32-bit wrapping
// arithmetic.
std::int32_t Draw(std::int32_t n, std::int32_t shift)
{
    // For n from 1 to 65535 the result runs from shift to shift + n - 1: Draw(5, -2) gives -2 to
    // 2.
    return WrapAdd(RandomBelow(n), shift);
}

COLORREF Colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return RGB(red, green, blue);
}

void StepLevels()
{
    // levelA and levelB move by one from a start within 0 to 254, so the equality tests below
    // cannot step over an end.
    levelA = WrapAdd(levelA, levelAFalling != 0 ? -1 : 1);
    levelB = WrapAdd(levelB, levelBFalling != 0 ? -1 : 1);
    levelC = WrapAdd(levelC, levelCFalling != 0 ? -2 : 2);
    if (RandomBelow(3) == 0) {
        levelCFalling = levelCFalling == 0 ? 1 : 0;
    }
    if (levelA == 0) {
        levelAFalling = 0;
    }
    if (levelA == 254) {
        levelAFalling = 1;
    }
    if (levelB == 0) {
        levelBFalling = 0;
    }
    if (levelB == 254) {
        levelBFalling = 1;
    }
}

// Gives each hull offset a random step, comparing s with the previous frame's value to catch a
// change of state. An offset past the bound is pushed back by only 10 to 19, so the bound is soft:
// 95 against 80 may still be 85 afterwards.
void UpdateHull(std::int32_t s)
{
    std::int32_t bound = s == -1 ? 20 : 80;
    if (s != -2 && previousSpeedState == -2) {
        bound -= 20;
    }
    std::int32_t step;
    if (s != -1 && previousSpeedState == -1) {
        // Leaving -1 gives one burst: the range becomes 38 to 47, so an offset may jump by as much
        // as 40.
        step = Draw(10, 25);
    } else {
        // Division truncates toward zero, so -1 and -2 both give 0 and a plain jitter of -6 to 6.
        step = s / 10;
    }
    // Coming to 0 from a positive state pulls offsets in by up to 39; otherwise RandomBelow(1)
    // subtracts nothing. This has to precede the overwriting of previousSpeedState.
    const std::int32_t pull = (s == 0 && previousSpeedState > 0) ? 40 : 1;
    previousSpeedState = s;

    const std::int32_t range = WrapAdd(step, 13);
    for (std::int32_t& j : hullOffsets) {
        const std::int32_t a = Draw(range, -6);
        const std::int32_t b = RandomBelow(pull);
        j = WrapAdd(j, WrapSub(a, b));
        if (j > bound) {
            j = WrapSub(j, Draw(10, 10));
        }
        if (j < -bound) {
            j = WrapAdd(j, Draw(10, 10));
        }
    }
    // State -2 shakes the offsets a second time with no bound check, so they may end up outside
    // it.
    if (s == -2) {
        for (std::int32_t& j : hullOffsets) {
            j = WrapAdd(j, Draw(range, -6));
        }
    }
}

// Draws the arm length and drift of the spiral; a scene height of 600 gives a first arm of 600 to
// 899.
void DrawSpiralValues(bool first)
{
    const std::int32_t firstArm = WrapAdd(sceneHeight, RandomBelow(sceneHeight / 2));
    spiralFirstArm = firstArm;
    spiralDriftY = first ? Draw(12, -6) : Draw(11, -5);
    spiralDriftX = Draw(17, -8);
}

} // namespace

// Without a surface the GDI calls get a null context, but the animation state and the random draws
// still move on.
void PaintScene(int speedState)
{
    HDC dc = SurfaceAt(0);
    const double px = playerX;
    const double py = playerY;
    const std::int32_t s = speedState;
    const bool first = !scenePainterStarted;
    std::int32_t* t = triangleOffsets;
    std::int32_t* j = hullOffsets;

    if (first) {
        for (int i = 0; i < 6; ++i) {
            t[i] = RandomBelow(10);
        }
    }

    // Background: the black pen replaces a stock pen, which is not deleted.
    HPEN outline = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    if (SelectObject(dc, outline) == nullptr && outline != nullptr) {
        DeleteObject(outline);
    }
    SelectObject(dc, GetStockObject(darkBackground != 0 ? BLACK_BRUSH : WHITE_BRUSH));
    Rectangle(dc, 0, 0, sceneWidth, sceneHeight);

    StepLevels();

    if (first) {
        coreCycles = RandomBelow(2);
    }
    SelectNewPen(dc, Colour(LowByte(levelA), LowByte(levelC), LowByte(levelB)));
    if (coreCycles == 0) {
        SelectNewPen(dc, RGB(255, 0, 0));
    }
    SelectObject(dc, GetStockObject(NULL_BRUSH));

    // Core dot.
    {
        // Named draws fix their order; as arguments of one call they could be evaluated in any
        // order.
        const std::int32_t d1 = RandomBelow(4);
        const std::int32_t d2 = RandomBelow(4);
        const std::int32_t d3 = RandomBelow(4);
        const std::int32_t d4 = RandomBelow(4);
        Ellipse(dc, TruncToInt(px - d4), TruncToInt(py - d3), TruncToInt(px + d2), TruncToInt(py + d1));
    }

    // Triangle. Its blue is the low byte of levelC squared, formed modulo
    // 2^32 since levelC is unbounded.
    SelectNewPen(dc, Colour(LowByte(WrapAdd(levelB, 156)), LowByte(levelA), LowByte(WrapMul(levelC, levelC))));
    MoveToEx(dc, TruncToInt(px - t[0]), TruncToInt(py - t[1]), nullptr);
    LineTo(dc, TruncToInt(px + t[2]), TruncToInt(py - t[3]));
    LineTo(dc, TruncToInt(px + t[4]), TruncToInt(py + t[5]));
    LineTo(dc, TruncToInt(px - t[0]), TruncToInt(py - t[1]));

    // Hull: two closed quadrilaterals.
    SelectNewPen(dc, Colour(LowByte(levelB), LowByte(levelA), LowByte(levelC)));
    MoveToEx(dc, TruncToInt(px - j[0]), TruncToInt(py - j[1]), nullptr);
    LineTo(dc, TruncToInt(px + j[2]), TruncToInt(py - j[3]));
    LineTo(dc, TruncToInt(px + j[4]), TruncToInt(py + j[5]));
    LineTo(dc, TruncToInt(px - j[6]), TruncToInt(py + j[7]));
    LineTo(dc, TruncToInt(px - j[0]), TruncToInt(py - j[1]));
    // The second outline uses the same offset pairs shifted by one corner: 2 and 3 placed the top
    // right corner above and place the top left here.
    MoveToEx(dc, TruncToInt(px - j[2]), TruncToInt(py - j[3]), nullptr);
    LineTo(dc, TruncToInt(px + j[4]), TruncToInt(py - j[5]));
    LineTo(dc, TruncToInt(px + j[6]), TruncToInt(py + j[7]));
    LineTo(dc, TruncToInt(px - j[0]), TruncToInt(py + j[1]));
    LineTo(dc, TruncToInt(px - j[2]), TruncToInt(py - j[3]));

    UpdateHull(s);

    // Triangle offsets for the next frame.
    t[0] = RandomBelow(15);
    t[1] = RandomBelow(25);
    t[2] = RandomBelow(13);
    t[3] = RandomBelow(22);
    t[4] = RandomBelow(11);
    t[5] = RandomBelow(22);

    // Ring, in the hull pen.
    {
        const std::int32_t r = ringRadius;
        Ellipse(dc, TruncToInt(px - r), TruncToInt(py - r), TruncToInt(px + r), TruncToInt(py + r));
        // The radius wanders by up to 2 in state -1 and up to 6 otherwise. It may go negative,
        // which swaps the rectangle's corners; past 100 or -100 it restarts at 24 or 11.
        ringRadius = WrapAdd(ringRadius, s == -1 ? Draw(5, -2) : Draw(13, -6));
        if (ringRadius > 100) {
            ringRadius = 24;
        }
        if (ringRadius < -100) {
            ringRadius = 11;
        }
    }

    // Grey circle.
    SelectNewPen(dc, RGB(30, 30, 30));
    {
        const std::int32_t e1 = Draw(5, 14);
        const std::int32_t e2 = Draw(5, 14);
        const std::int32_t e3 = Draw(5, 14);
        const std::int32_t e4 = Draw(5, 14);
        Ellipse(dc, TruncToInt(px - e4), TruncToInt(py - e3), TruncToInt(px + e2), TruncToInt(py + e1));
    }

    // Flicker ellipse: each bracketed sum is a double of its own before the
    // second offset is applied.
    {
        const std::int32_t red = RandomBelow(256);
        SelectNewPen(dc, Colour(static_cast<std::uint8_t>(red), 100, 100));
        const std::int32_t a1 = RandomBelow(11);
        const std::int32_t b1 = RandomBelow(30);
        const std::int32_t a2 = RandomBelow(11);
        const std::int32_t b2 = RandomBelow(30);
        const std::int32_t a3 = RandomBelow(11);
        const std::int32_t b3 = RandomBelow(30);
        const std::int32_t a4 = RandomBelow(11);
        const std::int32_t b4 = RandomBelow(30);
        // Each edge shifts by -5 to 5, then moves outward by 0 to 29: with py at 100 the bottom
        // lies between 95 and 134.
        const double bottomBase = py + a1 - 5.0;
        const double rightBase = px + a2 - 5.0;
        const double topBase = py + a3 - 5.0;
        const double leftBase = px + a4 - 5.0;
        const int bottom = TruncToInt(bottomBase + b1);
        const int right = TruncToInt(rightBase + b2);
        const int top = TruncToInt(topBase - b3);
        const int left = TruncToInt(leftBase - b4);
        Ellipse(dc, left, top, right, bottom);
    }

    // Square spiral, in the flicker pen, in integers throughout.
    if (first) {
        spiralStartX = Draw(124, -62);
        spiralStartY = Draw(120, -60);
    }
    std::int32_t x = spiralStartX;
    std::int32_t y = spiralStartY;
    MoveToEx(dc, x, y, nullptr);
    if (first) {
        DrawSpiralValues(true);
        spiralExtraTurns = Draw(18, -3);
    }
    if (RandomBelow(500) == 1) {
        // The new start point only shows from the next frame: this
        // frame's spiral has already begun at the old one.
        DrawSpiralValues(false);
        spiralStartX = Draw(124, -62);
        spiralStartY = Draw(120, -60);
        spiralExtraTurns = Draw(18, -3);
    }
    // Read after the redraw, so new arm, drift and turn values already shape this frame's spiral.
    std::int32_t arm = spiralFirstArm;
    if (first) {
        spiralShrink = Draw(36, 7);
    }
    const std::int64_t turns = static_cast<std::int64_t>(spiralExtraTurns) + 5;
    for (std::int64_t turn = 0; turn < turns; ++turn) {
        for (int k = 1; k <= 4; ++k) {
            y = WrapAdd(y, WrapSub(WrapAdd(RandomBelow(3), spiralDriftY), 1));
            x = WrapAdd(x, WrapSub(WrapAdd(RandomBelow(3), spiralDriftX), 1));
            // The arm shrinks before it is used: from 600 with a shrink of 40 the sides are 560,
            // 520, 480 and so on. The fifteenth is 0, and after it the arm is negative, so the
            // sides flip direction and grow again.
            arm = WrapSub(arm, spiralShrink);
            switch (k) {
            case 1: x = WrapAdd(x, arm); break;
            case 2: y = WrapAdd(y, arm); break;
            case 3: x = WrapSub(x, arm); break;
            default: y = WrapSub(y, arm); break;
            }
            LineTo(dc, x, y);
        }
    }

    // The last pen can be deleted only once it is deselected. The stock pen stays selected, which
    // is why the next frame's first pen does not delete what it replaces.
    HGDIOBJ flicker = SelectObject(dc, GetStockObject(WHITE_PEN));
    if (flicker != nullptr) {
        DeleteObject(flicker);
    }
    scenePainterStarted = true;
}

// Repeats the initialisers at the top, so a value changed there must change here too. The random
// source keeps its own state.
void RestoreScenePainterStart()
{
    levelA = 200;
    levelAFalling = 0;
    levelB = 0;
    levelBFalling = 0;
    levelC = 0;
    levelCFalling = 0;
    for (std::int32_t& t : triangleOffsets) {
        t = 0;
    }
    for (std::int32_t& j : hullOffsets) {
        j = 20;
    }
    previousSpeedState = 0;
    coreCycles = 0;
    ringRadius = 20;
    spiralStartX = 0;
    spiralStartY = 0;
    spiralFirstArm = 0;
    spiralDriftY = 0;
    spiralDriftX = 0;
    spiralExtraTurns = 0;
    spiralShrink = 0;
    scenePainterStarted = false;
}
