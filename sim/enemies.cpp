#include "sim/enemies.h"

// Placeholder until the enemy field lands.
void SpawnEnemy() {}
void PaintEnemies() {}
