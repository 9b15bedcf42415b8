/*
 * Spawns enemies into the table and paints them as jittering figures on surface 0. SpawnEnemy
 * takes a free slot, a new one, or a random taken one once the table is past its limit;
 * PaintEnemies frees slots whose strength is below 1 and draws the live ones. The colours are
 * shared state that moves on with each paint pass and each slot walked.
 */
#include "sim/enemies.h"

#include "platform/win32.h"
#include "render/surface.h"
#include "scene/convert.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemy_painter_state.h"

std::int32_t enemyRed = 50;
std::int32_t enemyGreen = 200;
std::int32_t enemyBlue = 0;
std::int32_t enemyRedFalling = 0;
std::int32_t enemyBlueFalling = 0;
std::int32_t enemyGreenFalling = 1;

namespace {

// The table grows only while it has at most this many slots.
constexpr std::int32_t growLimit = 100;

void StepColours()
{
    enemyRed = enemyRedFalling == 0 ? WrapAdd(enemyRed, 5) : WrapSub(enemyRed, 6);
    enemyBlue = enemyBlueFalling == 0 ? WrapAdd(enemyBlue, 1) : WrapSub(enemyBlue, 1);
    enemyGreen = enemyGreenFalling == 0 ? WrapAdd(enemyGreen, 2) : WrapSub(enemyGreen, 2);
    if (RandomBelow(50) == 0) {
        enemyGreenFalling = enemyGreenFalling == 0 ? 1 : 0;
    }
    // Red moves in steps of 5 and 6 and can jump past an end, so these tests use ranges. Green has
    // no ends and just turns around on about one pass in 50.
    if (enemyRed <= 0) {
        enemyRedFalling = 0;
    }
    if (enemyRed >= 254) {
        enemyRedFalling = 1;
    }
    if (enemyBlue <= 0) {
        enemyBlueFalling = 0;
    }
    if (enemyBlue >= 254) {
        enemyBlueFalling = 1;
    }
}

// RandomBelow(n) - shift, in wrapping arithmetic.
std::int32_t Jitter(std::int32_t n, std::int32_t shift)
{
    return WrapSub(RandomBelow(n), shift);
}

// One offset of the second stroke: range and subtracted half come from two
// separate draws.
std::int32_t SecondStrokeOffset(std::int32_t tenS)
{
    // With tenS at 20, m1 is 20 to 29 and u runs from 0 to twice m1; taking off m2 leaves -29 to
    // 38.
    const std::int32_t m1 = WrapAdd(RandomBelow(10), tenS);
    const std::int32_t u = RandomBelow(WrapAdd(WrapMul(2, m1), 1));
    const std::int32_t m2 = WrapAdd(RandomBelow(10), tenS);
    return WrapSub(u, m2);
}

void PaintFigure(HDC dc, std::int32_t x, std::int32_t y, std::int32_t s)
{
    // A strength of 4 gives a radius of 30, and each edge then moves by up to 10 on its own.
    const std::int32_t r = WrapAdd(WrapMul(5, s), 10);
    const std::int32_t tenS = WrapMul(10, s);
    const std::int32_t wide = WrapAdd(WrapMul(20, s), 1);

    const std::int32_t jBottom = Jitter(21, 10);
    const std::int32_t jRight = Jitter(21, 10);
    const std::int32_t jTop = Jitter(21, 10);
    const std::int32_t jLeft = Jitter(21, 10);
    // No brush is chosen here; PaintScene leaves the null brush selected, which keeps these
    // ellipses hollow.
    Ellipse(dc, WrapSub(x, WrapAdd(r, jLeft)), WrapSub(y, WrapAdd(r, jTop)),
            WrapAdd(WrapAdd(x, r), jRight), WrapAdd(WrapAdd(y, r), jBottom));

    MoveToEx(dc, x, y, nullptr);
    {
        const std::int32_t dy = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);
        const std::int32_t dx = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);
        LineTo(dc, WrapAdd(x, dx), WrapAdd(y, dy));
        const std::int32_t ey = Jitter(21, 10);
        const std::int32_t ex = Jitter(21, 10);
        LineTo(dc, WrapAdd(x, ex), WrapAdd(y, ey));
    }

    MoveToEx(dc, x, y, nullptr);
    {
        const std::int32_t dy = SecondStrokeOffset(tenS);
        const std::int32_t dx = SecondStrokeOffset(tenS);
        LineTo(dc, WrapAdd(x, dx), WrapAdd(y, dy));
        const std::int32_t ey = Jitter(21, 10);
        const std::int32_t ex = Jitter(21, 10);
        LineTo(dc, WrapAdd(x, ex), WrapAdd(y, ey));
    }
}

} // namespace

void SpawnEnemy()
{
    const std::int32_t sizeClass = RandomBelow(10);
    int slot = FirstFreeEnemy();
    if (slot < 0) {
        if (enemies == nullptr || enemyCount <= growLimit) {
            // A failed growth leaves the table as it was and spawns nothing.
            // An empty table (its first slot could not be had) gets it now.
            if (!GrowEnemies()) {
                return;
            }
            slot = enemyCount - 1;
        } else {
            // With more than 100 slots, all taken, the new enemy overwrites one in slots 0 to 99.
            slot = RandomBelow(100);
        }
    }
    // Bound only after any growth, which may have moved the array.
    Enemy& enemy = enemies[slot];
    enemy.x = RandomBelow(sceneWidth);
    enemy.y = RandomBelow(sceneHeight);
    // The result is 0 to 18. An enemy still at 0 is freed by the next paint pass without being
    // drawn.
    enemy.strength = RandomBelow(sizeClass + 10);
    enemy.state = 1;
}

void PaintEnemies()
{
    HDC dc = SurfaceAt(0);
    StepColours();

    // The pen of the last enemy painted in this pass, deleted when the next
    // one replaces it.
    HPEN ownPen = nullptr;
    // enemyCount starts at 1 before there is any storage, so a null table must be walked as empty.
    const std::int32_t count = enemies != nullptr ? enemyCount : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        Enemy& enemy = enemies[i];
        // Free slots move red on too. From 250 the next two slots get 255 and 260, which LowByte
        // turns into 4.
        enemyRed = WrapAdd(enemyRed, 5);
        if (enemy.strength < 1) {
            enemy.state = 0;
        }
        if (enemy.state != 1) {
            continue;
        }
        HPEN pen = CreatePen(PS_SOLID, 0, RGB(LowByte(enemyRed), LowByte(enemyGreen), LowByte(enemyBlue)));
        HGDIOBJ replaced = SelectObject(dc, pen);
        if (replaced == nullptr) {
            // Nothing was selected (no surface): the pen goes at once.
            if (pen != nullptr) {
                DeleteObject(pen);
            }
        } else {
            // The first pen replaced was not made in this pass and is left alone.
            if (ownPen != nullptr && replaced == ownPen) {
                DeleteObject(replaced);
            }
            ownPen = pen;
        }
        PaintFigure(dc, enemy.x, enemy.y, enemy.strength);
    }

    HGDIOBJ replaced = SelectObject(dc, GetStockObject(WHITE_PEN));
    if (ownPen != nullptr && replaced == ownPen) {
        DeleteObject(replaced);
    }
}

// Matches the initialisers at the top of the file; the enemy table is not touched.
void RestoreEnemyColourStart()
{
    enemyRed = 50;
    enemyGreen = 200;
    enemyBlue = 0;
    enemyRedFalling = 0;
    enemyBlueFalling = 0;
    enemyGreenFalling = 1;
}
