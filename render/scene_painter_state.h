// The scene painter's private animation state, visible to tests. It lasts
// for the whole run; the system never resets it.
#pragma once

#include <cstdint>

extern std::int32_t levelA;
extern std::int32_t levelAFalling;
extern std::int32_t levelB;
extern std::int32_t levelBFalling;
extern std::int32_t levelC; // unbounded; steps wrap modulo 2^32
extern std::int32_t levelCFalling;
extern std::int32_t triangleOffsets[6];
extern std::int32_t hullOffsets[8];
extern std::int32_t previousSpeedState;
extern std::int32_t coreCycles;
extern std::int32_t ringRadius;
extern std::int32_t spiralStartX;
extern std::int32_t spiralStartY;
extern std::int32_t spiralFirstArm;
extern std::int32_t spiralDriftY;
extern std::int32_t spiralDriftX;
extern std::int32_t spiralExtraTurns;
extern std::int32_t spiralShrink;
// Set once the first frame has drawn its first-frame values.
extern bool scenePainterStarted;

// Tests only: every value back to what it is when the program is loaded,
// so the next call is a first frame again.
void RestoreScenePainterStart();
