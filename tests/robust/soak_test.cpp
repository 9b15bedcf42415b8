// A night of frames on virtual time: the saver window runs through the real
// message loop on the headless backend, with a busy key script (moving,
// firing, the slow and fast modes switching), and nothing may leak or grow:
// GDI objects and windows after the last frame are those after the first,
// and the heap does not grow beyond what the two tables hold.
//
// JS_SOAK_FRAMES sets the number of frames (a bounded run by default).
#ifndef _WIN32

#include "robust_fixture.h"

#include "platform/backends/headless/headless.h"
#include "platform/gdi/gdi_bridge.h"
#include "platform/user/window_system.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const bool headlessChosen = setenv("JITTERSTRIKE_BACKEND", "headless", 1) == 0;

// The tables' blocks, counted through their allocation hook.
std::map<void*, std::size_t> tableBlocks;
std::size_t tableBytes = 0;

void* CountingRealloc(void* block, std::size_t bytes)
{
    // The old block's entry is looked up before realloc may free it.
    auto old = block != nullptr ? tableBlocks.find(block) : tableBlocks.end();
    const std::size_t oldBytes = old != tableBlocks.end() ? old->second : 0;
    void* moved = std::realloc(block, bytes);
    if (moved == nullptr) {
        return nullptr;
    }
    if (old != tableBlocks.end()) {
        tableBytes -= oldBytes;
        tableBlocks.erase(old);
    }
    tableBlocks[moved] = bytes;
    tableBytes += bytes;
    return moved;
}

long SoakFrames()
{
    const char* text = std::getenv("JS_SOAK_FRAMES");
    const long frames = text != nullptr ? std::atol(text) : 0;
    return frames > 0 ? frames : 60000;
}

// The calendar clock follows virtual time, so the random source sees the
// seconds pass as it would in a real night.
std::uint32_t VirtualSeconds()
{
    return 1700000000u + static_cast<std::uint32_t>(headless_Now() / 1000u);
}

// One phase of the key script: keys held for a while, with auto-repeats,
// releases and taps of A and pointer moves inside it.
struct Phase {
    std::vector<const char*> held;
    bool tapFire;   // A pressed and released again and again
    bool movePointer;
};

const Phase kPhases[] = {
    {{"RIGHT", "A"}, false, false},
    {{"LEFT", "UP", "A", "SHIFT"}, false, false},
    {{"DOWN", "CTRL", "A"}, false, false},
    {{}, true, false},
    {{"UP", "RIGHT", "CTRL", "SHIFT"}, true, false},
    {{"LEFT", "DOWN", "A"}, false, true},
    {{"SHIFT"}, false, false},
    {{"CTRL", "UP", "DOWN"}, true, true},
};
constexpr std::uint64_t kPhaseMs = 1320; // 40 frames

// The script for phases [first, last): each phase lets go of the keys of
// the one before and holds its own.
std::string ScriptFor(std::uint64_t first, std::uint64_t last)
{
    std::string script;
    char entry[96];
    const std::size_t count = sizeof kPhases / sizeof kPhases[0];
    for (std::uint64_t p = first; p < last; ++p) {
        const Phase& before = kPhases[(p + count - 1) % count];
        const Phase& phase = kPhases[p % count];
        const unsigned long long start = static_cast<unsigned long long>(p * kPhaseMs);
        for (const char* key : before.held) {
            std::snprintf(entry, sizeof entry, "%llu up %s;", start, key);
            script += entry;
        }
        for (const char* key : phase.held) {
            std::snprintf(entry, sizeof entry, "%llu down %s;", start + 1, key);
            script += entry;
            std::snprintf(entry, sizeof entry, "%llu repeat %s;", start + 500, key);
            script += entry;
        }
        for (unsigned long long t = 100; phase.tapFire && t < kPhaseMs; t += 170) {
            std::snprintf(entry, sizeof entry, "%llu press A;", start + t);
            script += entry;
        }
        for (unsigned long long t = 50; phase.movePointer && t < kPhaseMs; t += 230) {
            std::snprintf(entry, sizeof entry, "%llu move %llu %llu;", start + t,
                          static_cast<unsigned long long>((p * 37 + t) % 320), static_cast<unsigned long long>((p * 11 + t) % 240));
            script += entry;
        }
    }
    return script;
}

struct Checkpoint {
    long frame;
    long gdiObjects;
    int windows;
    std::size_t heap;
    std::size_t tables;
    std::int32_t enemies;
    std::int32_t shots;
};

TEST(Soak, AMillionFramesLeaveNothingBehind)
{
    ASSERT_TRUE(headlessChosen);
    robust::RegisterSaverClass();
    robust::FreshScene(320, 240);
    headless_Reset();
    headless_SetScreen(320, 240);
    headless_SetEnd(UINT64_MAX / 2);
    SetCalendarClock(VirtualSeconds);
    ClearEnemies();
    ClearShots();
    SetTableRealloc(CountingRealloc);
    InitScene(); // the first slots, counted

    const long frames = SoakFrames();
    const long objectsBefore = gdi_LiveObjectCount();
    const int windowsBefore = ws_LiveWindowCount();
    HWND window = robust::CreateSaver(320, 240, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);

    std::uint64_t scripted = 0; // phases in the script so far
    std::vector<Checkpoint> checkpoints;
    long frame = 0;
    int largestShotTable = 0;
    MSG message;
    while (frame < frames && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == window && message.wParam == kFrameTimer) {
            ++frame;
            // A few phases ahead at a time, so the script itself stays small.
            if (headless_Now() + 4 * kPhaseMs > scripted * kPhaseMs) {
                ASSERT_TRUE(headless_AddInput(ScriptFor(scripted, scripted + 8).c_str()));
                scripted += 8;
            }
        }
        DispatchMessageA(&message);
        ASSERT_TRUE(IsWindow(window)) << "the saver closed at frame " << frame;
        if (message.message == WM_TIMER && (frame == 1 || frame % (frames / 200 > 0 ? frames / 200 : 1) == 0 || frame == frames)) {
            checkpoints.push_back(Checkpoint{frame, gdi_LiveObjectCount(), ws_LiveWindowCount(), robust::HeapInUse(),
                                             tableBytes, enemyCount, shotCount});
        }
        if (shotCount > largestShotTable) {
            largestShotTable = shotCount;
        }
    }
    ASSERT_EQ(frame, frames);

    std::printf("soak: %ld frames, %.1f hours of virtual time, enemy table %d slots, shot table %d slots at most\n",
                frames, static_cast<double>(headless_Now()) / 3.6e6, enemyCount, largestShotTable);
    std::printf("soak: %10s %8s %8s %12s %8s\n", "frame", "objects", "windows", "heap", "tables");
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        const Checkpoint& c = checkpoints[i];
        if (i % 10 == 0 || i + 1 == checkpoints.size()) {
            std::printf("soak: %10ld %8ld %8d %12zu %8zu\n", c.frame, c.gdiObjects, c.windows, c.heap, c.tables);
        }
    }

    const Checkpoint& first = checkpoints.front();
    const Checkpoint& last = checkpoints.back();
    // Between frames only surface 0 (its context and bitmap) and the window
    // itself are alive; every pen went within its frame.
    EXPECT_EQ(first.gdiObjects, objectsBefore + 2);
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    EXPECT_EQ(last.windows, first.windows);
    EXPECT_EQ(first.windows, windowsBefore + 1);
    // The enemy table stops at 101 slots; the shot table is bounded by the
    // fire rate and the shots' life.
    EXPECT_LE(last.enemies, 101);
    EXPECT_LE(largestShotTable, 60);
    // No growth: the heap's peak over the second half of the run is no
    // higher than over the first half, but for the tables' own growth and a
    // margin. The drawing layer's cache of ellipse shapes fills and empties
    // within its budget of a few megabytes all the while, so the margin is a
    // megabyte: in a run of 60,000 frames a leak of 35 bytes a frame shows,
    // in a million frames one of 2 bytes. (LeakSanitizer finds the rest.)
    std::size_t firstPeak = 0, secondPeak = 0, firstTables = 0, secondTables = 0;
    for (const Checkpoint& c : checkpoints) {
        const bool second = c.frame > frames / 2;
        (second ? secondPeak : firstPeak) = std::max(second ? secondPeak : firstPeak, c.heap);
        (second ? secondTables : firstTables) = std::max(second ? secondTables : firstTables, c.tables);
    }
    std::printf("soak: heap peak %zu bytes in the first half, %zu in the second\n", firstPeak, secondPeak);
    EXPECT_LE(secondPeak, firstPeak + (secondTables - firstTables) + 1024 * 1024);
    // Whatever the scene did, the craft is inside its bounds.
    EXPECT_GE(playerX, -10.0);
    EXPECT_LE(playerX, 320.0);
    EXPECT_GE(playerY, -10.0);
    EXPECT_LE(playerY, 240.0);

    DestroyWindow(window);
    robust::DrainQueue();
    EXPECT_EQ(gdi_LiveObjectCount(), objectsBefore);
    EXPECT_EQ(ws_LiveWindowCount(), windowsBefore);
    // Both tables were released (by free, which the hook does not see).
    EXPECT_EQ(enemies, nullptr);
    EXPECT_EQ(shots, nullptr);
    tableBlocks.clear();
    tableBytes = 0;
    SetTableRealloc(nullptr);
    robust::Restore();
    headless_Reset();
}

} // namespace

#endif
