// Shots: launch, aim, flight, drawing and hit tests.
#pragma once

#include <cstdint>

struct AimDirection {
    double dirX;
    double dirY;
};

void AddShot(std::int32_t x, std::int32_t y, std::int32_t state);
int ChooseTarget();
AimDirection AimVector(int enemyIndex, int shotIndex);
void UpdateShots();
