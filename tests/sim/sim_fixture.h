// The simulation tests' fixture: the scene fixture plus the two tables and
// the keyboard, saved and put back around every test.
#pragma once

#include "scene/tables.h"
#include "tests/render/surface_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

namespace testsim {

// Table allocations fail while this is set.
inline bool failTableGrowth = false;
inline void* MaybeFailingRealloc(void* block, std::size_t bytes)
{
    return failTableGrowth ? nullptr : std::realloc(block, bytes);
}

class SimFixture : public testscene::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        GetKeyboardState(savedKeys);
        HoldKeys({});
        failTableGrowth = false;
        SetTableRealloc(MaybeFailingRealloc);
    }

    void TearDown() override
    {
        SetTableRealloc(nullptr);
        failTableGrowth = false;
        SetKeyboardState(savedKeys);
        // The program's start shape: one free slot in each table.
        ClearEnemies();
        ClearShots();
        GrowEnemies();
        GrowShots();
        SceneFixture::TearDown();
    }

    // Only the given keys are held.
    static void HoldKeys(std::initializer_list<int> keys)
    {
        BYTE state[256] = {};
        for (int key : keys) {
            state[key] = 0x80;
        }
        SetKeyboardState(state);
    }

    // Tables of the given sizes, every slot free and zero-filled.
    static void Tables(int enemySlots, int shotSlots)
    {
        ClearEnemies();
        ClearShots();
        for (int i = 0; i < enemySlots; ++i) {
            ASSERT_TRUE(GrowEnemies());
        }
        for (int i = 0; i < shotSlots; ++i) {
            ASSERT_TRUE(GrowShots());
        }
    }

    static void PlaceEnemy(int slot, int x, int y, int strength)
    {
        enemies[slot] = Enemy{x, y, strength, 1};
    }

    static void PlaceShot(int slot, double x, double y, double dirX, double dirY)
    {
        Shot& s = shots[slot];
        s = Shot{};
        s.x = x;
        s.y = y;
        s.state = 1;
        s.dirX = dirX;
        s.dirY = dirY;
        s.speed = 20;
        s.power = 1;
    }

private:
    BYTE savedKeys[256] = {};
};

} // namespace testsim
