// The enemy painter's colour state, visible to tests. It lasts for the
// whole run; the system never resets it. The levels step in 32-bit
// wrapping arithmetic: the red one climbs by about 5 per slot per frame.
#pragma once

#include <cstdint>

extern std::int32_t enemyRed;
extern std::int32_t enemyGreen;
extern std::int32_t enemyBlue;
extern std::int32_t enemyRedFalling;
extern std::int32_t enemyBlueFalling;
extern std::int32_t enemyGreenFalling;

// Tests only: the colour state back to its load-time values.
void RestoreEnemyColourStart();
