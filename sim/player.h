// The player craft: keyboard poll, fire, movement, clamp.
#pragma once

int UpdatePlayer();
void FireWeapon(int key);
