// Every call a frame makes, as the saver window's procedure runs it on
// WM_TIMER: the random draws, the keys polled, each pen with its colour,
// each selection and deletion and each figure with its coordinates, in
// order, compared over hundreds of frames with a plain model of the
// game's rules (frame_model.h), through every speed state, with enemies
// and shots alive. Both builds run it; under Wine the calls are those
// the real GDI receives.
#include "tests/host/frame_model.h"

#include "host/saver_window.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemy_painter_state.h"
#include "tests/support/call_log.h"
#include "tests/support/fixed_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using framemodel::kA;
using framemodel::kCtrl;
using framemodel::kDown;
using framemodel::kLeft;
using framemodel::kRight;
using framemodel::kShift;
using framemodel::kUp;

const char kClass[] = "JSFrameTest";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 300;

void RegisterOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SaverWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExA(&wc), 0);
}

void Hold(const std::set<int>& keys)
{
    BYTE state[256] = {};
    for (int key : keys) {
        state[key] = 0x80;
    }
    SetKeyboardState(state);
}

// The keys held in a frame: at rest, a long run of moves in every
// direction and pairing (the count climbs to 100 and stays), then slow
// mode, fast mode and both, with every change between them that the
// hull reacts to, then a mix.
std::set<int> KeysOf(int frame)
{
    static const std::vector<std::set<int>> arrows = {
        {kRight}, {kRight, kDown}, {kDown}, {kLeft, kDown}, {kLeft}, {kLeft, kUp}, {kUp},
        {kRight, kUp}, {kLeft, kRight}, {kDown, kUp}, {kLeft, kDown, kUp}, {kRight, kDown, kUp},
    };
    auto with = [](std::set<int> keys, std::initializer_list<int> more) {
        keys.insert(more);
        return keys;
    };
    const std::set<int>& arrow = arrows[static_cast<std::size_t>(frame / 5) % arrows.size()];
    if (frame < 5) {
        return {};
    }
    if (frame < 120) {
        return (frame / 10) % 3 != 2 ? with(arrow, {kA}) : arrow;
    }
    if (frame < 122) {
        return {}; // the frame the craft comes to rest pulls the hull in
    }
    if (frame < 140) {
        return frame % 3 != 0 ? with(arrow, {kShift, kA}) : std::set<int>{kShift, kA};
    }
    if (frame < 160) {
        return with(arrow, {kCtrl, kA}); // fast right after slow: the hull snaps out
    }
    if (frame == 160) {
        return {kShift}; // slow right after fast: bound 0
    }
    if (frame < 175) {
        return frame % 4 != 0 ? with(arrow, {kShift, kCtrl, kA}) : std::set<int>{kShift, kCtrl};
    }
    if (frame < 185) {
        return with(arrow, {kA}); // moving after fast: the count starts at 1
    }
    if (frame == 185) {
        return {kCtrl}; // Ctrl alone rests
    }
    if (frame == 186) {
        return {kShift, kCtrl};
    }
    if (frame < 190) {
        return {};
    }
    // A mix, from a little generator of the test's own.
    std::uint32_t h = static_cast<std::uint32_t>(frame) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    std::set<int> keys;
    const int all[] = {kLeft, kRight, kUp, kDown, kShift, kCtrl};
    for (int i = 0; i < 6; ++i) {
        if ((h >> (3 * i)) % 3 == 0) {
            keys.insert(all[i]);
        }
    }
    if ((h >> 20) % 4 != 0) {
        keys.insert(kA);
    }
    return keys;
}

std::string Around(const std::vector<std::string>& lines, std::size_t at)
{
    std::ostringstream out;
    const std::size_t from = at > 6 ? at - 6 : 0;
    for (std::size_t i = from; i < lines.size() && i < at + 4; ++i) {
        out << (i == at ? " >> " : "    ") << i << ": " << lines[i] << "\n";
    }
    return out.str();
}

// Empty when the two logs agree, else where they part.
std::string Difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
        ++i;
    }
    if (i == expected.size() && i == actual.size()) {
        return "";
    }
    return "first difference at call " + std::to_string(i) + " (expected " + std::to_string(expected.size()) +
           " calls, got " + std::to_string(actual.size()) + ")\nexpected:\n" + Around(expected, i) + "got:\n" +
           Around(actual, i);
}

std::vector<std::string> Draws(const std::vector<std::string>& log)
{
    std::vector<std::string> draws;
    for (const std::string& line : log) {
        if (line.rfind("RandomBelow(", 0) == 0) {
            draws.push_back(line);
        }
    }
    return draws;
}

struct Start {
    std::int32_t carry;
    std::int32_t count;
    std::uint32_t seconds;
};

class Frames : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterOnce();
        savedCarry = randomCarry;
        savedCount = randomCallCount;
        savedWidth = sceneWidth;
        savedHeight = sceneHeight;
        savedMode = runMode;
        savedFamily = platformFamily;
        GetKeyboardState(savedKeys);
    }

    void TearDown() override
    {
        if (saver != nullptr && IsWindow(saver)) {
            DestroyWindow(saver);
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        calllog::Stop();
        SetKeyboardState(savedKeys);
        RestartSurfacePool();
        RestoreScenePainterStart();
        RestoreEnemyColourStart();
        testclock::Release();
        ClearEnemies();
        ClearShots();
        GrowEnemies();
        GrowShots();
        randomCarry = savedCarry;
        randomCallCount = savedCount;
        sceneWidth = savedWidth;
        sceneHeight = savedHeight;
        runMode = savedMode;
        platformFamily = savedFamily;
        speedState = 0;
        fireCooldown = 0;
    }

    // The program's state as it is loaded, a saver window created on it,
    // and the model put in the same place. Four enemies are placed at
    // once, one already worn down, so the painters have work from the
    // first frame.
    void Open(const Start& start, framemodel::Model& model)
    {
        RestartSurfacePool();
        RestoreScenePainterStart();
        RestoreEnemyColourStart();
        ClearEnemies();
        ClearShots();
        ASSERT_TRUE(GrowEnemies());
        ASSERT_TRUE(GrowShots());
        speedState = 0;
        fireCooldown = 0;
        sceneWidth = kWidth;
        sceneHeight = kHeight;
        runMode = Saver;
        platformFamily = 2;
        randomCarry = start.carry;
        randomCallCount = start.count;
        testclock::Use(start.seconds);
        Hold({});

        model = framemodel::Model{};
        model.width = kWidth;
        model.height = kHeight;
        model.random.carry = start.carry;
        model.random.count = start.count;
        model.random.seconds = start.seconds;

        calllog::Start();
        saver = CreateWindowExA(0, kClass, "frames", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        calllog::Stop();
        ASSERT_NE(saver, nullptr);
        ASSERT_EQ(surfaceCount, 1);
        model.ResetScene();
        // Creation's only draws are the scene's reset: x, y, background.
        ASSERT_EQ(Draws(calllog::Entries()), model.log);
        ASSERT_EQ(playerX, model.playerX);
        ASSERT_EQ(playerY, model.playerY);
        ASSERT_EQ(darkBackground, model.darkBackground);
        calllog::Name(surfaceDCs[0], "dc0");
        calllog::Name(saver, "saver");

        const framemodel::Enemy placed[] = {{30, 40, 0, 1}, {120, 30, 1, 1}, {80, 90, 5, 1}, {20, 100, 18, 1}};
        model.enemies.clear();
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                ASSERT_TRUE(GrowEnemies());
            }
            enemies[i] = Enemy{placed[i].x, placed[i].y, placed[i].strength, placed[i].state};
            model.enemies.push_back(placed[i]);
        }
    }

    // One frame tick through the window procedure; its calls.
    std::vector<std::string> Tick(int frame, std::uint32_t seconds, framemodel::Model& model)
    {
        const std::set<int> keys = KeysOf(frame);
        Hold(keys);
        model.held = keys;
        testclock::Set(seconds);
        model.random.seconds = seconds;
        calllog::Start();
        EXPECT_EQ(SendMessageA(saver, WM_TIMER, kFrameTimer, 0), 0);
        calllog::Stop();
        model.Tick();
        return calllog::Entries();
    }

    HWND saver = nullptr;

private:
    std::int32_t savedCarry = 0, savedCount = 0;
    int savedWidth = 0, savedHeight = 0, savedFamily = 0;
    RunMode savedMode = Saver;
    BYTE savedKeys[256] = {};
};

TEST_F(Frames, EveryCallOfEveryFrameFollowsTheRules)
{
    // Starting points chosen so that the runs see both backgrounds and
    // both kinds of core dot.
    const Start starts[] = {
        {4321, 77, 1700000000u}, {0, 0, 1600000000u}, {17, 123456, 1234567890u}, {32767, 5, 1000000007u},
    };
    std::set<int> speedStates, backgrounds, cores;
    int spawns = 0, hits = 0, retired = 0, redraws = 0, mostShots = 0, mostEnemies = 0;
    for (const Start& start : starts) {
        SCOPED_TRACE("start carry " + std::to_string(start.carry) + " count " + std::to_string(start.count));
        const long objectsBefore = calllog::LiveObjects();
        framemodel::Model model;
        Open(start, model);
        if (HasFatalFailure()) {
            return;
        }
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::vector<std::string> actual = Tick(frame, start.seconds + static_cast<std::uint32_t>(frame / 7), model);
            const std::string difference = Difference(model.log, actual);
            if (!difference.empty()) {
                FAIL() << "frame " << frame << ": " << difference;
            }
        }
        // The state the model ends in is the game's.
        EXPECT_EQ(playerX, model.playerX);
        EXPECT_EQ(playerY, model.playerY);
        EXPECT_EQ(fireCooldown, model.fireCooldown);
        EXPECT_EQ(randomCarry, model.random.carry);
        EXPECT_EQ(randomCallCount, model.random.count);
        ASSERT_EQ(enemyCount, static_cast<int>(model.enemies.size()));
        for (int i = 0; i < enemyCount; ++i) {
            EXPECT_EQ(enemies[i].strength, model.enemies[i].strength) << "enemy " << i;
            EXPECT_EQ(enemies[i].state, model.enemies[i].state) << "enemy " << i;
        }
        ASSERT_EQ(shotCount, static_cast<int>(model.shots.size()));

        backgrounds.insert(model.darkBackground);
        cores.insert(model.coreCycles);
        speedStates.insert(model.speedStates.begin(), model.speedStates.end());
        spawns += model.spawns;
        hits += model.hits;
        retired += model.retired;
        redraws += model.spiralRedraws;
        mostShots = model.maxLiveShots > mostShots ? model.maxLiveShots : mostShots;
        mostEnemies = model.maxLiveEnemies > mostEnemies ? model.maxLiveEnemies : mostEnemies;

        ASSERT_TRUE(DestroyWindow(saver));
        saver = nullptr;
        EXPECT_EQ(calllog::LiveObjects(), objectsBefore);
    }

    // The runs went everywhere the rules branch.
    std::set<int> everyState = {-2, -1};
    for (int s = 0; s <= 100; ++s) {
        everyState.insert(s);
    }
    EXPECT_EQ(speedStates, everyState);
    EXPECT_EQ(backgrounds, (std::set<int>{0, 1}));
    EXPECT_EQ(cores, (std::set<int>{0, 1}));
    EXPECT_GE(spawns, 10);
    EXPECT_GE(hits, 10);
    EXPECT_GE(retired, 3);
    EXPECT_GE(redraws, 1);
    EXPECT_GE(mostShots, 4);
    EXPECT_GE(mostEnemies, 4);
}

TEST_F(Frames, TheTickIsSpawnPlayerSceneEnemiesShotsThenARepaint)
{
    framemodel::Model model;
    Open({4321, 77, 1700000000u}, model);
    ASSERT_FALSE(HasFatalFailure());

    // A frame whose spawn draw comes up 0: the spawn's draws come before
    // the first key is polled; the scene is painted from its background
    // on; the enemies' pens come before the shots' lines; the repaint
    // request is last.
    for (int frame = 0; frame < 200; ++frame) {
        const std::vector<std::string> log = Tick(frame, 1700000000u + static_cast<std::uint32_t>(frame / 7), model);
        const std::string difference = Difference(model.log, log);
        if (!difference.empty()) {
            FAIL() << "frame " << frame << ": " << difference;
        }
        auto find = [&](const std::string& prefix, std::size_t from = 0) {
            for (std::size_t i = from; i < log.size(); ++i) {
                if (log[i].rfind(prefix, 0) == 0) {
                    return i;
                }
            }
            return log.size();
        };
        const bool spawned = log.front() == "RandomBelow(35)=0";
        ASSERT_EQ(log.front().rfind("RandomBelow(35)=", 0), 0u);
        const std::size_t firstKey = find("GetKeyState(65)");
        const std::size_t background = find("Rectangle(dc0,0,0,160,120)");
        const std::size_t sceneEnd = find("SelectObject(dc0,WHITE_PEN)");
        ASSERT_LT(firstKey, background);
        if (spawned) {
            // Size class, then x, y and strength (and no search draws: a slot was free or the table grew).
            EXPECT_EQ(log[1].rfind("RandomBelow(10)=", 0), 0u);
            EXPECT_EQ(log[2].rfind("RandomBelow(160)=", 0), 0u);
        } else {
            EXPECT_EQ(firstKey, 1u);
        }
        EXPECT_EQ(log.back(), "InvalidateRect(saver,null,0)");
        const std::size_t enemyPass = find("RandomBelow(50)=", sceneEnd);
        const std::size_t firstShotPen = find(darkBackground != 0 ? "SelectObject(dc0,WHITE_PEN)" : "SelectObject(dc0,BLACK_PEN)",
                                              enemyPass);
        EXPECT_LT(sceneEnd, enemyPass);
        EXPECT_LE(enemyPass, firstShotPen);
    }
}

} // namespace
