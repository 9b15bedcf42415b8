// The two scenes whose frame tick the benchmarks time, shared by the frame
// benchmark and the render tool's --bench mode so that our build and the
// Windows build under Wine run exactly the same frames.
//
// quiet: a few enemies, no input.
// busy:  101 live enemies of strength 18, the craft moving back and forth
//        with A held so that shots fly, the spiral at its longest.
// firing (frame benchmark only): the saver's own scene some seconds in
//        with A held, the craft still: a dozen enemies, shots flying.
#pragma once

#include "platform/win32.h"
#include "render/scene_painter.h"
#include "render/scene_painter_state.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemies.h"
#include "sim/player.h"
#include "sim/shots.h"

#include <initializer_list>

namespace bench {

// What the frame timer runs for timer 1.
inline void FrameTick()
{
    if (RandomBelow(35) == 0) {
        SpawnEnemy();
    }
    const int s = UpdatePlayer();
    PaintScene(s);
    PaintEnemies();
    UpdateShots();
}

inline void HoldKeys(std::initializer_list<int> keys)
{
    BYTE state[256] = {};
    for (int k : keys) {
        state[k] = 0x80;
    }
    SetKeyboardState(state);
}

// The spiral at its longest: the most turns and the least shrink.
inline void LongestSpiral()
{
    spiralExtraTurns = 14;
    spiralShrink = 7;
}

// Puts the scene of the given size into shape. Surface 0 and the reset
// scene must exist (window creation, or CreateSurface and ResetScene).
inline void SetUpScene(int width, int height, bool busy)
{
    playerX = width / 2.0;
    playerY = height / 2.0;
    if (busy) {
        while (enemyCount < 101 && GrowEnemies()) {
        }
        for (int i = 0; i < enemyCount; ++i) {
            enemies[i] = Enemy{RandomBelow(width), RandomBelow(height), 18, 1};
        }
        // Two frames draw the painter's first-frame values; then the
        // spiral is made as long as it gets.
        for (int i = 0; i < 2; ++i) {
            FrameTick();
        }
        LongestSpiral();
        spiralFirstArm = height + height / 2 - 1;
    } else {
        HoldKeys({});
        for (int i = 0; i < 3 && i < enemyCount; ++i) {
            enemies[i] = Enemy{RandomBelow(width), RandomBelow(height), 10, 1};
        }
    }
}

// The firing scene: a dozen enemies where the saver's own spawns would
// have put them some seconds in.
inline void SetUpFiringScene(int width, int height)
{
    while (enemyCount < 12 && GrowEnemies()) {
    }
    for (int i = 0; i < enemyCount; ++i) {
        enemies[i] = Enemy{RandomBelow(width), RandomBelow(height), 10, 1};
    }
    HoldKeys({'A'});
}

// Before a frame of the firing scene: A held, and the same dozen enemies
// live, so that the frames cost the same however many the benchmark runs.
inline void PrepareFiringFrame()
{
    HoldKeys({'A'});
    if (enemyCount > 12) {
        enemyCount = 12;
    }
    for (int i = 0; i < enemyCount; ++i) {
        enemies[i].state = 1;
        enemies[i].strength = 10;
    }
}

// Before frame number `frame` (0, 1, ...) of the busy scene: back and forth,
// firing, every enemy live and strong, the spiral long.
inline void PrepareBusyFrame(long frame)
{
    HoldKeys({(frame / 40) % 2 ? VK_LEFT : VK_RIGHT, (frame / 25) % 2 ? VK_UP : VK_DOWN, 'A'});
    fireCooldown = 0;
    for (int i = 0; i < enemyCount; ++i) {
        enemies[i].state = 1;
        enemies[i].strength = 18;
    }
    LongestSpiral();
}

} // namespace bench
