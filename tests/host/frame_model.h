// A plain model of one frame of the game, written from the game's rules
// and not from its code: the spawn chance, the craft, the scene painter,
// the enemy painter and the shots, each writing down the calls it makes
// in the recorder's own words (tests/support/call_log.cpp), so that a
// recording of the real frame can be compared with it call for call.
#pragma once

#include "tests/support/reference_random.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace framemodel {

// Plays one frame of the game on plain data and logs each modelled call as text. Tick is the
// entry: it clears the log, may spawn an enemy, moves the craft, paints the scene and the enemies,
// then moves the shots. Random draws go through R, which logs them, so the order and number of
// draws are part of the result even where a value has no effect. Painter state, shots and the
// selected pen and brush carry over between frames. The width and height must be set before
// ResetScene, which draws positions from them.
constexpr int kA = 65, kShift = 16, kCtrl = 17, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// Keeps the low 32 bits, so a sum made in long long wraps instead of overflowing: -2147483649
// becomes 2147483647.
inline std::int32_t Wrap(long long v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

// Cuts toward zero, not down: 10.9 gives 10 and -0.5 gives 0.
inline int T(double v)
{
    return static_cast<int>(v); // the values of a test run are far inside int
}

// Keeps the low byte, so colour levels outside 0 to 255 wrap: 260 gives 4 and -1 gives 255.
inline unsigned Low(long long v)
{
    return static_cast<unsigned>(static_cast<unsigned long long>(v) & 0xFFu);
}

// Red sits in the lowest byte, as in a COLORREF, so 0x0000FF is pure red.
inline unsigned long Rgb(unsigned r, unsigned g, unsigned b)
{
    return static_cast<unsigned long>(r | (g << 8) | (b << 16));
}

// A slot with state 0 is free for reuse and 1 is live. Strength is both what hits take away and
// what sets the size of the figure.
struct Enemy {
    std::int32_t x = 0, y = 0, strength = 0;
    std::int16_t state = 0;
};

// The direction is a unit vector fixed at launch, so a shot flies straight on even if its target's
// slot changes.
struct Shot {
    double x = 0, y = 0;
    std::int32_t state = 0;
    double dirX = 0, dirY = 0;
    std::int32_t age = 0, speed = 0, power = 0;
};

struct Model {
    reference::Random random;
    std::vector<std::string> log;
    std::set<int> held;

    // The scene.
    int width = 0, height = 0;
    double playerX = 0, playerY = 0;
    // -1 while Shift is held and -2 while Ctrl moves the craft; otherwise 0 at rest, or a count of
    // moving frames up to 100.
    int speedState = 0;
    std::int32_t fireCooldown = 0;
    int darkBackground = 0;
    // Starts with one free slot, so enemies[0] exists and ChooseTarget has an index to return
    // before the first spawn.
    std::vector<Enemy> enemies{Enemy{}};
    std::vector<Shot> shots{Shot{}};

    // The scene painter.
    bool painterStarted = false;
    std::int32_t levelA = 200, levelAFalling = 0, levelB = 0, levelBFalling = 0, levelC = 0, levelCFalling = 0;
    std::int32_t t[6] = {0, 0, 0, 0, 0, 0};
    // Offsets of the hull's corners from the craft. With all eight at 20, both outlines are the
    // same square, 40 on a side.
    std::int32_t j[8] = {20, 20, 20, 20, 20, 20, 20, 20};
    std::int32_t previousSpeedState = 0, coreCycles = 0, ringRadius = 20;
    std::int32_t spiralStartX = 0, spiralStartY = 0, spiralFirstArm = 0, spiralDriftY = 0, spiralDriftX = 0;
    std::int32_t spiralExtraTurns = 0, spiralShrink = 0;

    // The enemy painter.
    std::int32_t enemyRed = 50, enemyGreen = 200, enemyBlue = 0;
    std::int32_t enemyRedFalling = 0, enemyBlueFalling = 0, enemyGreenFalling = 1;

    // What the surface's context holds, as the recorder names it.
    std::string pen = "BLACK_PEN", brush = "WHITE_BRUSH";
    // Restarts in each frame, so pen names repeat from frame to frame. No clash follows, because
    // both painters end with a stock pen selected.
    int pensMade = 0;

    // What a run went through, so a test can show it covered the ground.
    std::set<int> speedStates;
    int spawns = 0, hits = 0, retired = 0, shotsFired = 0, spiralRedraws = 0, maxLiveShots = 0, maxLiveEnemies = 0;

    // --- the calls, in the recorder's words ------------------------------
    int R(int n)
    {
        const int v = random.Below(n);
        log.push_back("RandomBelow(" + std::to_string(n) + ")=" + std::to_string(v));
        return v;
    }
    // The query is logged whether or not the key is held, so the order of the key tests matters
    // too.
    bool Key(int key)
    {
        log.push_back("GetKeyState(" + std::to_string(key) + ")");
        return held.count(key) != 0;
    }
    std::string NewPen(unsigned long colour)
    {
        const std::string name = "pen" + std::to_string(++pensMade);
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%06lX", colour);
        log.push_back(std::string("CreatePen(0,0,") + hex + ")=" + name);
        return name;
    }
    // Sorts objects by name: a "pen" prefix or "_PEN" inside goes to the pen slot, anything else
    // to the brush slot. The replaced name is returned so that the caller can delete it.
    std::string Select(const std::string& object)
    {
        const bool isPen = object.rfind("pen", 0) == 0 || object.find("_PEN") != std::string::npos;
        std::string& slot = isPen ? pen : brush;
        const std::string previous = slot;
        slot = object;
        log.push_back("SelectObject(dc0," + object + ")=" + previous);
        return previous;
    }
    void Delete(const std::string& object) { log.push_back("DeleteObject(" + object + ")"); }
    // Creates a pen, selects it and deletes the one it replaces.
    void SelectNewPen(unsigned long colour) { Delete(Select(NewPen(colour))); }
    void Box(const char* figure, int l, int t_, int r, int b)
    {
        log.push_back(std::string(figure) + "(dc0," + std::to_string(l) + "," + std::to_string(t_) + "," +
                      std::to_string(r) + "," + std::to_string(b) + ")");
    }
    void Move(int x, int y) { log.push_back("MoveToEx(dc0," + std::to_string(x) + "," + std::to_string(y) + ")"); }
    void Line(int x, int y) { log.push_back("LineTo(dc0," + std::to_string(x) + "," + std::to_string(y) + ")"); }

    // --- scene state ------------------------------------------------------
    void ResetScene()
    {
        // Frees slot 0 in each list; other slots and the painters' state stay as they are.
        enemies[0].state = 0;
        shots[0].state = 0;
        playerX = R(width);
        playerY = R(height);
        darkBackground = R(2);
    }

    // --- the frame tick ---------------------------------------------------
    void Tick()
    {
        log.clear();
        pensMade = 0;
        // Comes up in one frame out of 35 on average. Spawning first lets a shot fired in the same
        // frame aim at the new enemy.
        if (R(35) == 0) {
            SpawnEnemy();
        }
        const int s = UpdatePlayer();
        speedStates.insert(s);
        PaintScene(s);
        PaintEnemies();
        // Hits lower strength after the enemies are painted, so a beaten enemy is retired by
        // PaintEnemies in the next frame and still counts as live below.
        UpdateShots();
        log.push_back("InvalidateRect(saver,null,0)");
        int live = 0;
        for (const Shot& shot : shots) {
            live += shot.state == 1 ? 1 : 0;
        }
        maxLiveShots = live > maxLiveShots ? live : maxLiveShots;
        live = 0;
        for (const Enemy& enemy : enemies) {
            live += enemy.state == 1 ? 1 : 0;
        }
        maxLiveEnemies = live > maxLiveEnemies ? live : maxLiveEnemies;
    }

    // --- the craft --------------------------------------------------------
    int UpdatePlayer()
    {
        // Shortens both parts of a diagonal step so that it is about as long as a straight one: 37
        // becomes about 26.16 on each axis. The digits leave the exact 1/sqrt(2) at the fifth
        // decimal.
        const double K = 0.70711356243812761;
        int s = 37;
        // Firing comes before movement, so the shot starts where the craft stood at the end of the
        // last frame.
        if (Key(kA)) {
            FireWeapon();
        }
        // Falls in each frame even when nothing is fired, which is why it needs Wrap. Shift takes
        // 4 more, Ctrl 1 more, and standing still 1 more.
        fireCooldown = Wrap(fireCooldown - 1LL);
        if (Key(kShift)) {
            // Gives 17 to 19 in place of 37.
            s = 18 + R(3) - 1;
            speedState = -1;
            fireCooldown = Wrap(fireCooldown - 4LL);
        } else if (speedState == -1) {
            speedState = 0;
        }
        if (Key(kCtrl)) {
            // Builds on the Shift speed if both keys are held: 37 gives 59, 17 gives 27.
            const int base = T(s * 1.6);
            // Separate statements fix the order of the three draws; inside one expression C++
            // would leave it open. From a base of 59 the speed comes out between 49 and 73.
            const int swing = R(11) - 5;
            const int sign = R(4) - 1;
            const int extra = R(5);
            s = base + swing * sign + extra;
            speedState = -2;
            fireCooldown = Wrap(fireCooldown - 1LL);
        } else if (speedState == -2) {
            speedState = 0;
        }
        // All four keys are read before any is acted on, so the log holds the same four queries
        // whichever branch follows.
        const bool left = Key(kLeft);
        const bool right = Key(kRight);
        const bool down = Key(kDown);
        const bool up = Key(kUp);
        if (!left && !right && !down && !up) {
            fireCooldown = Wrap(fireCooldown - 1LL);
            // Ctrl without an arrow key ends up as 0, so the painter sees -2 only while the craft
            // is being steered. Shift's -1 survives.
            if (speedState != -1) {
                speedState = 0;
            }
        } else {
            if (speedState >= 0) {
                speedState += 1;
            }
            if (speedState >= 100) {
                speedState = 100;
            }
            // Left wins over right, and beside a sideways key down wins over up. With up and down
            // alone both steps are applied and cancel out.
            if (left && down) {
                playerX = playerX - s * K;
                playerY = playerY + s * K;
            } else if (left && up) {
                playerX = playerX - s * K;
                playerY = playerY - s * K;
            } else if (left) {
                playerX = playerX - s;
            } else if (right && down) {
                playerX = playerX + s * K;
                playerY = playerY + s * K;
            } else if (right && up) {
                playerX = playerX + s * K;
                playerY = playerY - s * K;
            } else if (right) {
                playerX = playerX + s;
            } else {
                if (down) {
                    playerY = playerY + s;
                }
                if (up) {
                    playerY = playerY - s;
                }
            }
        }
        // The negated comparison is also true for NaN, so the position ends up inside the limits,
        // here -10 and below the width or height.
        if (!(playerX > -10)) {
            playerX = -10.0;
        }
        if (!(playerY > -10)) {
            playerY = -10.0;
        }
        if (!(width > playerX)) {
            playerX = width;
        }
        if (!(height > playerY)) {
            playerY = height;
        }
        return speedState;
    }

    void FireWeapon()
    {
        // A held key speeds up the countdown: with this step and the one in UpdatePlayer, steering
        // without Shift or Ctrl takes off 2 a frame.
        if (fireCooldown > 0) {
            fireCooldown -= 1;
            return;
        }
        // The pause is 3 to 12, and its draw comes before those that choose the target.
        fireCooldown = R(10) + 3;
        AddShot(T(playerX), T(playerY));
    }

    // --- shots ------------------------------------------------------------
    void AddShot(int x, int y)
    {
        std::size_t slot = 0;
        while (slot < shots.size() && shots[slot].state != 0) {
            ++slot;
        }
        if (slot == shots.size()) {
            shots.push_back(Shot{});
        }
        // The reference is taken after push_back, which may move the elements.
        Shot& shot = shots[slot];
        shot.state = 1;
        shot.x = x;
        shot.y = y;
        shot.age = 0;
        shot.speed = 20;
        shot.power = 1;
        const int target = ChooseTarget();
        const double dx = enemies[target].x - shot.x;
        const double dy = enemies[target].y - shot.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Scales the offset to length 1: a target 30 right and 40 down gives 0.6 and 0.8. The test
        // also keeps a zero distance out of the division.
        if (d > 0) {
            shot.dirX = dx / d;
            shot.dirY = dy / d;
        } else {
            // Launched on its target: no direction follows from the rules;
            // the game lets such a shot fly to the right.
            shot.dirX = 1.0;
            shot.dirY = 0.0;
        }
        ++shotsFired;
    }

    // Makes up to one random try per slot, then takes the first live enemy in order. With none
    // live it draws a slot anyway, and the shot aims at the position left there.
    int ChooseTarget()
    {
        const int count = static_cast<int>(enemies.size());
        for (int attempt = 0; attempt < count; ++attempt) {
            const int t_ = R(count);
            if (enemies[t_].state != 0) {
                return t_;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (enemies[i].state != 0) {
                return i;
            }
        }
        return R(count);
    }

    void UpdateShots()
    {
        for (std::size_t i = 0; i < shots.size(); ++i) {
            // The copy keeps the position before the move, which the hit test below needs next to
            // the new one.
            const Shot before = shots[i];
            if (before.state != 1) {
                continue;
            }
            Shot& shot = shots[i];
            shot.age += 1;
            Select(darkBackground != 0 ? "WHITE_PEN" : "BLACK_PEN");
            Move(T(shot.x), T(shot.y));
            shot.y = shot.y + shot.speed * shot.dirY;
            shot.x = shot.x + shot.speed * shot.dirX;
            Line(T(2 * shot.x), T(2 * shot.y));
            // The shot ends in its 51st frame, but it has been drawn and is still tested against
            // the enemies in that frame.
            if (shot.age > 50) {
                shot.state = 0;
            }
            // The search does not stop at a hit, so one shot can strike several enemies in a
            // frame.
            for (Enemy& enemy : enemies) {
                if (enemy.state == 0) {
                    continue;
                }
                // Both ends of the step are tested, and each one that lies in the box costs
                // strength. With the enemy at x = 0, a step from -10 to 10 on its row counts as
                // two hits.
                for (int test = 0; test < 2; ++test) {
                    const double x = test == 0 ? before.x : shot.x;
                    const double y = test == 0 ? before.y : shot.y;
                    const int a = T(x - enemy.x);
                    const int b = T(y - enemy.y);
                    if (a <= 10 && a >= -10 && b <= 10 && b >= -10) {
                        enemy.strength -= before.power;
                        shot.state = 0;
                        ++hits;
                    }
                }
            }
        }
    }

    // --- enemies ----------------------------------------------------------
    void SpawnEnemy()
    {
        ++spawns;
        // Widens the range of the strength drawn below: 9 gives R(19), so strength runs from 0 to
        // 18 at most. An enemy spawned with 0 is retired before it is painted.
        const int b = R(10);
        std::size_t slot = 0;
        while (slot < enemies.size() && enemies[slot].state != 0) {
            ++slot;
        }
        if (slot == enemies.size()) {
            // The list grows to 101 slots. After that a full list costs an extra draw, and one of
            // the first 100 slots is overwritten.
            if (enemies.size() <= 100) {
                enemies.push_back(Enemy{});
            } else {
                slot = static_cast<std::size_t>(R(100));
            }
        }
        Enemy& enemy = enemies[slot];
        enemy.x = R(width);
        enemy.y = R(height);
        enemy.strength = R(b + 10);
        enemy.state = 1;
    }

    void PaintEnemies()
    {
        // Each level moves before its direction is looked at again, so a change of direction shows
        // from the next frame.
        enemyRed = enemyRedFalling == 0 ? enemyRed + 5 : enemyRed - 6;
        enemyBlue = enemyBlueFalling == 0 ? enemyBlue + 1 : enemyBlue - 1;
        enemyGreen = enemyGreenFalling == 0 ? enemyGreen + 2 : enemyGreen - 2;
        // Green turns round by chance alone, about once in 50 frames. It has no limits and may
        // leave the byte range, where Low wraps it.
        if (R(50) == 0) {
            enemyGreenFalling = enemyGreenFalling == 0 ? 1 : 0;
        }
        if (enemyRed <= 0) {
            enemyRedFalling = 0;
        }
        if (enemyRed >= 254) {
            enemyRedFalling = 1;
        }
        if (enemyBlue <= 0) {
            enemyBlueFalling = 0;
        }
        if (enemyBlue >= 254) {
            enemyBlueFalling = 1;
        }
        // Names the pens made in this call, so the stock pen found selected at the start is not
        // deleted.
        std::set<std::string> ours;
        for (Enemy& enemy : enemies) {
            // Free slots add to red as well, so the shade depends on an enemy's place in the list,
            // and red climbs faster as the list grows.
            enemyRed += 5;
            if (enemy.strength <= 0 && enemy.state == 1) {
                ++retired;
            }
            if (enemy.strength <= 0) {
                enemy.state = 0;
            }
            if (enemy.state != 1) {
                continue;
            }
            const std::string made = NewPen(Rgb(Low(enemyRed), Low(enemyGreen), Low(enemyBlue)));
            const std::string replaced = Select(made);
            if (ours.count(replaced) != 0) {
                Delete(replaced);
            }
            ours.insert(made);
            EnemyFigure(enemy.x, enemy.y, enemy.strength);
        }
        // Puts a stock pen back first, so the last pen made is no longer selected when it is
        // deleted.
        const std::string replaced = Select("WHITE_PEN");
        if (ours.count(replaced) != 0) {
            Delete(replaced);
        }
    }

    // Draws an ellipse with shaky edges and two broken strokes from the centre. The radius is 5 *
    // s + 10, so strength 1 gives 15, and each edge shifts by -10 to 10.
    void EnemyFigure(int x, int y, int s)
    {
        const int r = 5 * s + 10;
        const int jBottom = R(21) - 10;
        const int jRight = R(21) - 10;
        const int jTop = R(21) - 10;
        const int jLeft = R(21) - 10;
        Box("Ellipse", x - (r + jLeft), y - (r + jTop), x + r + jRight, y + r + jBottom);

        Move(x, y);
        // y is drawn before x, here and in the strokes below. The offset runs from 10 - 10 * s to
        // 10 + 10 * s, so 0 to 20 for strength 1.
        const int y1 = y + 10 + R(20 * s + 1) - 10 * s;
        const int x1 = x + 10 + R(20 * s + 1) - 10 * s;
        Line(x1, y1);
        const int y2 = y + R(21) - 10;
        const int x2 = x + R(21) - 10;
        Line(x2, y2);

        Move(x, y);
        const int dy = SecondStrokeOffset(s);
        const int dx = SecondStrokeOffset(s);
        Line(x + dx, y + dy);
        const int y3 = y + R(21) - 10;
        const int x3 = x + R(21) - 10;
        Line(x3, y3);
    }

    // Draws the margin twice, so the range is not centred on zero: for strength 1, u reaches 38
    // and m2 is 10 to 19, which gives -19 to 28.
    int SecondStrokeOffset(int s)
    {
        const int m1 = R(10) + 10 * s;
        const int u = R(2 * m1 + 1);
        const int m2 = R(10) + 10 * s;
        return u - m2;
    }

    // --- the scene painter ------------------------------------------------
    void PaintScene(int s)
    {
        const double px = playerX;
        const double py = playerY;
        // First-frame values are drawn at several places below, not all at once, because each draw
        // must fall at its own point in the sequence.
        const bool first = !painterStarted;
        painterStarted = true;
        if (first) {
            for (std::int32_t& v : t) {
                v = R(10);
            }
        }
        Select(NewPen(0x000000)); // replaces a stock pen: nothing deleted
        Select(darkBackground != 0 ? "BLACK_BRUSH" : "WHITE_BRUSH");
        Box("Rectangle", 0, 0, width, height);

        levelA += levelAFalling != 0 ? -1 : 1;
        levelB += levelBFalling != 0 ? -1 : 1;
        levelC += levelCFalling != 0 ? -2 : 2;
        // Level C turns round by chance, not at a limit, so it can go below 0 or above 255; Low
        // wraps it.
        if (R(3) == 0) {
            levelCFalling = levelCFalling == 0 ? 1 : 0;
        }
        // Testing for equality is enough for A and B, which move by 1 and so cannot step over 0 or
        // 254.
        if (levelA == 0) {
            levelAFalling = 0;
        }
        if (levelA == 254) {
            levelAFalling = 1;
        }
        if (levelB == 0) {
            levelBFalling = 0;
        }
        if (levelB == 254) {
            levelBFalling = 1;
        }

        if (first) {
            coreCycles = R(2);
        }
        SelectNewPen(Rgb(Low(levelA), Low(levelC), Low(levelB)));
        // Drawn once for the whole run. When it is 0, the cycling pen is still created and then
        // replaced by a red one, so both appear in the log.
        if (coreCycles == 0) {
            SelectNewPen(0x0000FF);
        }
        Select("NULL_BRUSH");

        const int d1 = R(4), d2 = R(4), d3 = R(4), d4 = R(4);
        Box("Ellipse", T(px - d4), T(py - d3), T(px + d2), T(py + d1));

        // The bytes wrap on purpose of the modelled colours: level B at 100 gives 256, so red 0;
        // level C at 20 gives 400, so blue 144.
        SelectNewPen(Rgb(Low(levelB + 156LL), Low(levelA), Low(static_cast<long long>(levelC) * levelC)));
        Move(T(px - t[0]), T(py - t[1]));
        Line(T(px + t[2]), T(py - t[3]));
        Line(T(px + t[4]), T(py + t[5]));
        Line(T(px - t[0]), T(py - t[1]));

        SelectNewPen(Rgb(Low(levelB), Low(levelA), Low(levelC)));
        Move(T(px - j[0]), T(py - j[1]));
        Line(T(px + j[2]), T(py - j[3]));
        Line(T(px + j[4]), T(py + j[5]));
        Line(T(px - j[6]), T(py + j[7]));
        Line(T(px - j[0]), T(py - j[1]));
        Move(T(px - j[2]), T(py - j[3]));
        Line(T(px + j[4]), T(py - j[5]));
        Line(T(px + j[6]), T(py + j[7]));
        Line(T(px - j[0]), T(py + j[1]));
        Line(T(px - j[2]), T(py - j[3]));

        // The hull moves after it is drawn, so it shows in the next frame.
        int bound = s == -1 ? 20 : 80;
        // In the first frame after Ctrl the hull is held closer: 80 becomes 60, and with Shift 20
        // becomes 0.
        if (s != -2 && previousSpeedState == -2) {
            bound -= 20;
        }
        int step;
        // Letting go of Shift gives a step of 25 to 34, which throws the corners outwards.
        // Otherwise the step is 0 to 10; the division cuts -1 and -2 to 0.
        if (s != -1 && previousSpeedState == -1) {
            step = R(10) + 25;
        } else {
            step = s / 10;
        }
        // Coming to rest takes up to 39 off each offset. In other frames R(1) adds nothing but is
        // still drawn and logged.
        const int pull = (s == 0 && previousSpeedState > 0) ? 40 : 1;
        previousSpeedState = s;
        for (std::int32_t& v : j) {
            const int a = R(step + 13) - 6;
            const int b = R(pull);
            v += a - b;
            // One correction of 10 to 19 is made, not a clamp: with a bound of 20, an offset of 45
            // ends between 26 and 35.
            if (v > bound) {
                v -= R(10) + 10;
            }
            if (v < -bound) {
                v += R(10) + 10;
            }
        }
        // Ctrl shakes the corners a second time, after the bounds were applied, so they may stick
        // out until a later frame.
        if (s == -2) {
            for (std::int32_t& v : j) {
                v += R(step + 13) - 6;
            }
        }

        // Drawn after the triangle was painted, so these offsets show in the next frame.
        t[0] = R(15);
        t[1] = R(25);
        t[2] = R(13);
        t[3] = R(22);
        t[4] = R(11);
        t[5] = R(22);

        const int r = ringRadius;
        Box("Ellipse", T(px - r), T(py - r), T(px + r), T(py + r));
        // Changes after the ring is drawn, by -2 to 2 with Shift and -6 to 6 without. The radius
        // may pass through zero to -100, where the box edges change sides.
        ringRadius += s == -1 ? R(5) - 2 : R(13) - 6;
        if (ringRadius > 100) {
            ringRadius = 24;
        }
        if (ringRadius < -100) {
            ringRadius = 11;
        }

        SelectNewPen(0x1E1E1E);
        const int e1 = R(5) + 14, e2 = R(5) + 14, e3 = R(5) + 14, e4 = R(5) + 14;
        Box("Ellipse", T(px - e4), T(py - e3), T(px + e2), T(py + e1));

        const int red = R(256);
        SelectNewPen(Rgb(static_cast<unsigned>(red), 100, 100));
        // The draws go bottom, right, top, left. Each edge shifts by -5 to 5 and then moves
        // outwards by 0 to 29.
        const int a1 = R(11), b1 = R(30), a2 = R(11), b2 = R(30), a3 = R(11), b3 = R(30), a4 = R(11), b4 = R(30);
        const double bottomSum = py + a1 - 5.0;
        const double rightSum = px + a2 - 5.0;
        const double topSum = py + a3 - 5.0;
        const double leftSum = px + a4 - 5.0;
        Box("Ellipse", T(leftSum - b4), T(topSum - b3), T(rightSum + b2), T(bottomSum + b1));

        if (first) {
            spiralStartX = R(124) - 62;
            spiralStartY = R(120) - 60;
        }
        int x = spiralStartX;
        int y = spiralStartY;
        // The start is used before the redraw below, so a new start shows in the next frame, while
        // a new arm, drift and number of turns count at once.
        Move(x, y);
        if (first) {
            spiralFirstArm = height + R(height / 2);
            // The first drift is -6 to 5; a redraw uses a different range, -5 to 5.
            spiralDriftY = R(12) - 6;
            spiralDriftX = R(17) - 8;
            spiralExtraTurns = R(18) - 3;
        }
        // Happens about once in 500 frames and is tested in the first frame too, where it replaces
        // the values just drawn.
        if (R(500) == 1) {
            ++spiralRedraws;
            spiralFirstArm = height + R(height / 2);
            spiralDriftY = R(11) - 5;
            spiralDriftX = R(17) - 8;
            spiralStartX = R(124) - 62;
            spiralStartY = R(120) - 60;
            spiralExtraTurns = R(18) - 3;
        }
        // Works on a copy, so the stored arm length serves again in the next frame.
        int arm = spiralFirstArm;
        if (first) {
            spiralShrink = R(36) + 7;
        }
        // Extra turns run from -3 to 14, so there are 2 to 19 turns of four strokes each.
        for (int turn = 0; turn < spiralExtraTurns + 5; ++turn) {
            for (int k = 1; k <= 4; ++k) {
                y += R(3) + spiralDriftY - 1;
                x += R(3) + spiralDriftX - 1;
                // Shrinks before each stroke and may go negative, which reverses the strokes: 600
                // less 42 each time is -30 at the fifteenth.
                arm -= spiralShrink;
                if (k == 1) {
                    x += arm;
                } else if (k == 2) {
                    y += arm;
                } else if (k == 3) {
                    x -= arm;
                } else {
                    y -= arm;
                }
                Line(x, y);
            }
        }
        // Each SelectNewPen deleted the pen before it, so one is left here. Selecting the stock
        // pen releases it, and PaintEnemies starts with no made pen selected.
        Delete(Select("WHITE_PEN"));
    }
};

} // namespace framemodel
