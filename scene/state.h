// The scene's global state: plain variables that the host, the simulation
// and the painters read and write directly, on the one thread.
#pragma once

#include "platform/win32.h"
#include "scene/convert.h"
#include "scene/tables.h"

#include <cstdint>

enum RunMode : int {
    Saver = 1,
    Preview = 2,
    ChangePassword = 3,
    Configure = 4,
};

extern int sceneWidth;
extern int sceneHeight;
extern RunMode runMode;
extern int platformFamily; // 1 the Windows 95 family, 2 the NT family
extern POINT savedCursor;
extern double playerX;
extern double playerY;
extern int speedState;
// Counts down without a lower bound and wraps modulo 2^32; every change to
// it goes through unsigned arithmetic.
extern std::int32_t fireCooldown;
extern int darkBackground;

// Program start, before the entry point: the first slot of each table and
// the first three draws.
void InitScene();
// Window creation: frees slot 0 of both tables and places the craft.
void ResetScene();

// fireCooldown += delta, modulo 2^32.
inline void AddToCooldown(std::int32_t delta)
{
    fireCooldown = WrapAdd(fireCooldown, delta);
}
