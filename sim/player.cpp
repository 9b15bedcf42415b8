#include "sim/player.h"

// Placeholder until the craft lands.
int UpdatePlayer() { return 0; }
void FireWeapon(int) {}
