// The enemy field: spawning, retiring and painting the enemies.
#pragma once

void SpawnEnemy();
void PaintEnemies();
