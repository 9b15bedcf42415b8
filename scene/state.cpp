#include "scene/state.h"

#include "scene/random.h"

int sceneWidth = 0;
int sceneHeight = 0;
RunMode runMode = static_cast<RunMode>(0);
int platformFamily = 0;
POINT savedCursor = {0, 0};
double playerX = 0.0;
double playerY = 0.0;
int speedState = 0;
std::int32_t fireCooldown = 0;
int darkBackground = 0;

namespace {

// A table whose first slot could not be had is left empty (count 0), and
// everything that walks a table copes with that; window creation tries
// once more.
void EnsureFirstSlots()
{
    if (shots == nullptr && (shotCount = 0, !GrowShots())) {
        shotCount = 0;
    }
    if (enemies == nullptr && (enemyCount = 0, !GrowEnemies())) {
        enemyCount = 0;
    }
}

} // namespace

void InitScene()
{
    EnsureFirstSlots();
    darkBackground = RandomBelow(2);
    playerX = static_cast<double>(RandomBelow(sceneWidth));
    playerY = static_cast<double>(RandomBelow(sceneHeight));
}

void ResetScene()
{
    EnsureFirstSlots();
    if (enemyCount > 0) {
        enemies[0].state = 0;
    }
    if (shotCount > 0) {
        shots[0].state = 0;
    }
    playerX = static_cast<double>(RandomBelow(sceneWidth));
    playerY = static_cast<double>(RandomBelow(sceneHeight));
    darkBackground = RandomBelow(2);
}
