/*
 * Moves the player one step per update from polled keys, firing first, so a shot starts where the
 * craft stood before this step. speedState carries the mode between updates: -1 while Shift slows,
 * -2 while Control speeds up, and from 0 upwards a count of moving updates. Cooldown drains by one
 * per update, with extra drain for slow, fast or idle play and for holding the fire key.
 */
#include "sim/player.h"

#include "platform/win32.h"
#include "scene/convert.h"
#include "scene/random.h"
#include "scene/state.h"
#include "sim/shots.h"

#include <cstdint>

namespace {

constexpr int baseSpeed = 37;
constexpr double slowFactor = 0.5;
constexpr double fastFactor = 1.6;
// Each axis of a diagonal step; deliberately not 1/sqrt(2).
constexpr double diagonalFactor = 0.70711356243812761;
constexpr double lowerBound = -10.0;
constexpr int countLimit = 100;
constexpr int fireKey = 65; // A
constexpr std::int32_t shotState = 1;

bool Held(int key)
{
    // GetKeyState's high bit means the key is down; its low bit is only the toggle state.
    return (static_cast<std::uint16_t>(GetKeyState(key)) & 0x8000u) != 0;
}

} // namespace

int UpdatePlayer()
{
    int s = baseSpeed;
    if (Held(fireKey)) {
        FireWeapon(fireKey);
    }
    AddToCooldown(-1);

    if (Held(VK_SHIFT)) {
        const int slow = TruncToInt(baseSpeed * slowFactor);
        s = slow + RandomBelow(3) - 1;
        speedState = -1;
        AddToCooldown(-4);
    } else if (speedState == -1) {
        speedState = 0;
    }

    // Runs after Shift, so with both held it scales the slowed step (18 becomes 28) and leaves -2
    // as the mode.
    if (Held(VK_CONTROL)) {
        const int fast = TruncToInt(s * fastFactor);
        const int swing = RandomBelow(11) - 5;
        const int sign = RandomBelow(4) - 1;
        const int extra = RandomBelow(5);
        s = fast + swing * sign + extra;
        speedState = -2;
        AddToCooldown(-1);
    } else if (speedState == -2) {
        speedState = 0;
    }

    // All four are polled before any is acted on.
    const bool left = Held(VK_LEFT);
    const bool right = Held(VK_RIGHT);
    const bool down = Held(VK_DOWN);
    const bool up = Held(VK_UP);

    if (!left && !right && !down && !up) {
        AddToCooldown(-1);
        // Slow mode survives standing still; a fast mode or a running count drops to 0.
        if (speedState != -1) {
            speedState = 0;
        }
    } else {
        // Negative modes are not counted; the count stops at 100, since 99 and 100 both give 100.
        if (speedState >= 0) {
            speedState = speedState >= countLimit - 1 ? countLimit : speedState + 1;
        }
        const double diagonal = s * diagonalFactor;
        if (left || right) {
            // Left wins when Left and Right are both held.
            const double sign = left ? -1.0 : 1.0;
            if (down) {
                playerX += sign * diagonal;
                playerY += diagonal;
            } else if (up) {
                playerX += sign * diagonal;
                playerY -= diagonal;
            } else {
                playerX += sign * s;
            }
        } else {
            // Down and Up together cancel, one step after the other.
            if (down) {
                playerY += s;
            }
            if (up) {
                playerY -= s;
            }
        }
    }

    // "Not greater than" also catches a NaN, should one ever arrive.
    if (!(playerX > lowerBound)) {
        playerX = lowerBound;
    }
    if (!(playerY > lowerBound)) {
        playerY = lowerBound;
    }
    // Comes after the lower clamps, which have already replaced a NaN with -10.
    if (!(sceneWidth > playerX)) {
        playerX = sceneWidth;
    }
    if (!(sceneHeight > playerY)) {
        playerY = sceneHeight;
    }
    return speedState;
}

void FireWeapon(int key)
{
    if (static_cast<std::uint16_t>(key) != fireKey) {
        return;
    }
    if (fireCooldown > 0) {
        AddToCooldown(-1);
        return;
    }
    fireCooldown = RandomBelow(10) + 3;
    // UpdateShots moves only shots in state 1; AddShot picks the target itself.
    AddShot(TruncToInt(playerX), TruncToInt(playerY), shotState);
}
