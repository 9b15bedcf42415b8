/*
 * Stores the enemies and shots in two heap arrays that grow by one slot at a time. Both share the
 * same templates for growing and searching, and a null pointer, not the count, tells that a table
 * has no storage yet.
 */
#include "scene/tables.h"

#include <cstdlib>
#include <cstring>
#include <limits>

Enemy* enemies = nullptr;
std::int32_t enemyCount = 1;
Shot* shots = nullptr;
std::int32_t shotCount = 1;

namespace {

void* SystemRealloc(void* block, std::size_t bytes)
{
    return std::realloc(block, bytes);
}

TableReallocFn tableRealloc = SystemRealloc;

// Grows table from count slots to count + 1. The new slot is zero-filled,
// which for both records means a free slot at (0, 0).
template <typename Record>
bool Grow(Record*& table, std::int32_t& count, bool hasStorage)
{
    // A null table is taken as empty whatever its count says, so the initial count of 1 still
    // yields slot 0.
    const std::int32_t slots = hasStorage ? count : 0;
    if (slots < 0 || slots == std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    const std::size_t newSlots = static_cast<std::size_t>(slots) + 1;
    // The block may move, so references to records do not outlive a growth.
    void* block = tableRealloc(hasStorage ? table : nullptr, newSlots * sizeof(Record));
    if (block == nullptr) {
        return false;
    }
    table = static_cast<Record*>(block);
    std::memset(static_cast<void*>(&table[slots]), 0, sizeof(Record));
    count = slots + 1;
    return true;
}

template <typename Record>
int FirstFree(const Record* table, std::int32_t count)
{
    if (table == nullptr) {
        return -1;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (table[i].state == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

int FirstFreeEnemy()
{
    return FirstFree(enemies, enemyCount);
}

int FirstFreeShot()
{
    return FirstFree(shots, shotCount);
}

bool GrowEnemies()
{
    return Grow(enemies, enemyCount, enemies != nullptr);
}

bool GrowShots()
{
    return Grow(shots, shotCount, shots != nullptr);
}

void ClearEnemies()
{
    // Blocks are freed by the C library, so a replacement for tableRealloc must return memory that
    // std::free accepts.
    std::free(enemies);
    enemies = nullptr;
    enemyCount = 0;
}

void ClearShots()
{
    std::free(shots);
    shots = nullptr;
    shotCount = 0;
}

void SetTableRealloc(TableReallocFn realloc)
{
    tableRealloc = realloc ? realloc : SystemRealloc;
}
