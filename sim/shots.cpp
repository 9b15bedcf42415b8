#include "sim/shots.h"

#include "platform/win32.h"
#include "render/surface.h"
#include "scene/convert.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"

#include <cmath>

namespace {

constexpr std::int32_t shotSpeed = 20;
constexpr std::int32_t shotPower = 1;
constexpr std::int32_t lastUpdate = 50; // a shot is freed once its age passes this
constexpr int hitReach = 10;

bool IsEnemy(int index)
{
    return enemies != nullptr && index >= 0 && index < enemyCount;
}

// The square hit box: both truncated differences within 10 pixels.
bool InHitBox(double shotX, double shotY, const Enemy& enemy)
{
    const int a = TruncToInt(shotX - enemy.x);
    const int b = TruncToInt(shotY - enemy.y);
    return a >= -hitReach && a <= hitReach && b >= -hitReach && b <= hitReach;
}

} // namespace

void AddShot(std::int32_t x, std::int32_t y, std::int32_t state)
{
    if (state <= 0) {
        return;
    }
    int slot = FirstFreeShot();
    if (slot < 0) {
        // A failed growth leaves the table as it was and launches nothing.
        if (!GrowShots()) {
            return;
        }
        slot = shotCount - 1;
    }
    Shot& shot = shots[slot];
    shot.state = state;
    shot.x = x;
    shot.y = y;
    shot.age = 0;
    shot.speed = shotSpeed;
    shot.power = shotPower;
    const int target = ChooseTarget();
    const AimDirection direction = AimVector(target, slot);
    shot.dirX = direction.dirX;
    shot.dirY = direction.dirY;
}

int ChooseTarget()
{
    const std::int32_t count = enemies != nullptr ? enemyCount : 0;
    for (std::int32_t attempt = 0; attempt < count; ++attempt) {
        const int t = RandomBelow(count);
        if (IsEnemy(t) && enemies[t].state != 0) {
            return t;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (enemies[i].state != 0) {
            return i;
        }
    }
    // No live enemy: a free slot's stored position. With no table at all
    // this is index 0, which AimVector takes as the scene origin.
    return RandomBelow(count);
}

AimDirection AimVector(int enemyIndex, int shotIndex)
{
    // A slot that does not exist stands at the scene origin.
    double targetX = 0.0;
    double targetY = 0.0;
    if (IsEnemy(enemyIndex)) {
        targetX = enemies[enemyIndex].x;
        targetY = enemies[enemyIndex].y;
    }
    double fromX = 0.0;
    double fromY = 0.0;
    if (shots != nullptr && shotIndex >= 0 && shotIndex < shotCount) {
        fromX = shots[shotIndex].x;
        fromY = shots[shotIndex].y;
    }
    const double dx = targetX - fromX;
    const double dy = targetY - fromY;
    const double d = std::sqrt(dx * dx + dy * dy);
    // A shot launched on its target has no direction to it; it flies to
    // the right, which keeps the direction a unit vector.
    if (!(d > 0.0) || !std::isfinite(d)) {
        return {1.0, 0.0};
    }
    return {dx / d, dy / d};
}

void UpdateShots()
{
    HDC dc = SurfaceAt(0);
    const std::int32_t count = shots != nullptr ? shotCount : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const Shot before = shots[i];
        if (before.state != 1) {
            continue;
        }
        Shot& shot = shots[i];
        shot.age = WrapAdd(shot.age, 1);
        SelectObject(dc, GetStockObject(darkBackground != 0 ? WHITE_PEN : BLACK_PEN));
        MoveToEx(dc, TruncToInt(shot.x), TruncToInt(shot.y), nullptr);
        shot.y += shot.speed * shot.dirY;
        shot.x += shot.speed * shot.dirX;
        // The stroke runs to twice the new position, not to the position.
        LineTo(dc, TruncToInt(2.0 * shot.x), TruncToInt(2.0 * shot.y));
        if (shot.age > lastUpdate) {
            shot.state = 0;
        }

        // Both tests run for every live enemy, whatever the shot's state
        // has become: one update can take strength from several enemies,
        // and twice from one.
        const std::int32_t targets = enemies != nullptr ? enemyCount : 0;
        for (std::int32_t e = 0; e < targets; ++e) {
            Enemy& enemy = enemies[e];
            if (enemy.state == 0) {
                continue;
            }
            if (InHitBox(before.x, before.y, enemy)) {
                enemy.strength = WrapSub(enemy.strength, before.power);
                shot.state = 0;
            }
            if (InHitBox(shot.x, shot.y, enemy)) {
                enemy.strength = WrapSub(enemy.strength, before.power);
                shot.state = 0;
            }
        }
    }
}
