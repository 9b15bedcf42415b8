// The two growable tables of the scene: contiguous arrays of fixed records
// with a slot count beside them. A slot never moves; a new record takes the
// lowest free slot, and only when none is free does a table grow, by
// exactly one slot. Tables never shrink.
#pragma once

#include <cstddef>
#include <cstdint>

struct Enemy {
    std::int32_t x;
    std::int32_t y;
    std::int32_t strength;
    std::int16_t state; // 0 free, 1 live
};

struct Shot {
    double x;
    double y;
    std::int32_t state; // 0 free, 1 moving
    double dirX;
    double dirY;
    std::int32_t age;
    std::int32_t speed;
    std::int32_t power;
};

extern Enemy* enemies;
extern std::int32_t enemyCount;
extern Shot* shots;
extern std::int32_t shotCount;

// The lowest free slot, or -1 when every slot is taken.
int FirstFreeEnemy();
int FirstFreeShot();

// Appends one zero-filled slot. On failure the table is left exactly as it
// was and false comes back.
bool GrowEnemies();
bool GrowShots();

// Releases a table for good; its count becomes 0.
void ClearEnemies();
void ClearShots();

// Every table allocation goes through here, so a test can make one fail.
using TableReallocFn = void* (*)(void* block, std::size_t bytes);
void SetTableRealloc(TableReallocFn realloc);
