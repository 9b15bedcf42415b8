#include "sim/shots.h"

// Placeholder until the shots land.
void AddShot(std::int32_t, std::int32_t, std::int32_t) {}
int ChooseTarget() { return 0; }
AimDirection AimVector(int, int) { return {1.0, 0.0}; }
void UpdateShots() {}
