// Allocation failure: a short busy run of the saver window (firing every
// frame, enemies spawning) is repeated with the n-th allocation of the
// tables, of the surface pool, of our window system or of our GDI refused,
// for every n the run makes. Nothing may crash or leak, and the tables must
// go on working once memory is there again.
#ifndef _WIN32
// This file replaces operator new and delete (malloc and free underneath),
// which GCC would otherwise take for a mismatch wherever it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include "robust_fixture.h"

#include "sim/enemies.h"
#include "sim/shots.h"

#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#include "platform/user/backend.h"
#include "platform/user/window_system.h"
#include "process.h"
#endif

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#ifndef _WIN32
// Real allocation failure, for this process: while armed, every allocation
// through new of more than this many bytes throws std::bad_alloc.
std::atomic<std::size_t> g_refuseNewAbove{0};

void* operator new(std::size_t bytes)
{
    const std::size_t limit = g_refuseNewAbove;
    if (limit != 0 && bytes > limit) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(bytes != 0 ? bytes : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

// Every other plain form comes here too, so that no block is freed by
// another allocator than the one that made it.
void* operator new[](std::size_t bytes)
{
    return operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return operator new(bytes, std::nothrow);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
#endif

namespace {

#ifndef _WIN32
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();
#endif

// Counts the allocations through a hook and refuses the one numbered
// `refuse` (0: none).
long allocations = 0;
long refuse = 0;
bool admitAll = false; // memory is there again: nothing counted or refused

bool Admit()
{
    return admitAll || ++allocations != refuse;
}

void* TableRealloc(void* block, std::size_t bytes)
{
    return Admit() ? std::realloc(block, bytes) : nullptr;
}

void* SurfaceRealloc(void* block, std::size_t bytes)
{
    return Admit() ? std::realloc(block, bytes) : nullptr;
}

#ifndef _WIN32
bool GdiAdmit(std::size_t)
{
    return Admit();
}
#endif

enum class Hook { Tables, Surfaces, WindowSystem, Gdi };

void Install(Hook hook, bool on)
{
    switch (hook) {
    case Hook::Tables:
        SetTableRealloc(on ? TableRealloc : nullptr);
        break;
    case Hook::Surfaces:
        SetSurfaceRealloc(on ? SurfaceRealloc : nullptr);
        break;
    case Hook::WindowSystem:
#ifndef _WIN32
        ws_SetAllocationHook(on ? Admit : nullptr);
#endif
        break;
    case Hook::Gdi:
#ifndef _WIN32
        gdi_SetAllocationHook(on ? GdiAdmit : nullptr);
#endif
        break;
    }
}

// Every slot of a table is free or in use (no other state exists), and a table with
// slots has storage.
template <typename Record>
void ExpectSound(const Record* table, std::int32_t count, std::int32_t limit, const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, limit);
    if (count > 0) {
        ASSERT_NE(table, nullptr);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(table[i].state == 0 || table[i].state == 1) << "slot " << i;
    }
}

struct RunOutcome {
    bool created = false;
    std::int32_t enemies = 0;
    std::int32_t shots = 0;
    std::uint64_t frame = 0; // a hash of the window's pixels once memory is back (0: none read)
};

// FNV-1a over the window's pixels, row by row.
std::uint64_t FrameHash(HWND window)
{
#ifdef _WIN32
    (void)window;
    return 0;
#else
    gdi_Pixels pixels;
    const ws_Backend* backend = ws_CurrentBackend();
    if (backend == nullptr || backend->windowPixels == nullptr || !backend->windowPixels(window, &pixels)) {
        return 0;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < pixels.height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(pixels.bits) + std::size_t(y) * pixels.pitch;
        for (int x = 0; x < pixels.width * 4; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
#endif
}

// 150 frames on a 64 x 48 scene: A held while moving, a key released every
// frame (so the weapon fires each frame), then a closing key.
RunOutcome ShortRun(Hook hook)
{
    RunOutcome run;
    robust::FreshScene(64, 48);
    // The first slots are made under the hook too, as at program start.
    ClearEnemies();
    ClearShots();
#ifndef _WIN32
    // Every run starts with what our GDI keeps for reuse given back, so each
    // makes the same allocations as the first: slots, shapes, scratch.
    gdi_ReleaseMemory();
#endif
    Install(hook, true);
    InitScene();
    HWND window = robust::CreateSaver(64, 48, WS_POPUP | WS_VISIBLE);
    run.created = window != nullptr;
    if (window == nullptr) {
        return run;
    }
    for (int frame = 0; frame < 150; ++frame) {
        robust::HoldKeys({'A', frame % 40 < 20 ? VK_LEFT : VK_RIGHT, frame % 30 < 10 ? VK_SHIFT : VK_DOWN});
        SendMessageA(window, WM_KEYUP, VK_SHIFT, 0);
        robust::Tick(window);
        if (frame % 3 == 0) {
            SpawnEnemy(); // more enemies than chance alone brings, so the table grows
        }
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        if (frame % 25 == 0) {
            robust::fixedSeconds += 1;
        }
    }
    ExpectSound(enemies, enemyCount, 101, "enemies");
    ExpectSound(shots, shotCount, 1000, "shots");
    run.enemies = enemyCount;
    run.shots = shotCount;
    // Still usable: with every slot taken, the next record grows each table
    // by one slot and keeps the others.
    for (std::int32_t i = 0; i < enemyCount; ++i) {
        enemies[i].state = 1;
        enemies[i].strength = 5;
    }
    for (std::int32_t i = 0; i < shotCount; ++i) {
        shots[i].state = 1;
    }
    admitAll = true;
    const std::int32_t enemiesBefore = enemyCount;
    const std::int32_t shotsBefore = shotCount;
    if (enemyCount <= 100) {
        SpawnEnemy();
        EXPECT_EQ(enemyCount, enemiesBefore + 1);
    }
    AddShot(10, 10, 1);
    EXPECT_EQ(shotCount, shotsBefore + 1);
    ExpectSound(enemies, enemyCount, 101, "enemies after growth");
    ExpectSound(shots, shotCount, 1001, "shots after growth");
    // One more frame drawn with memory there again.
    robust::Tick(window);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    run.frame = SurfaceAt(0) != nullptr ? FrameHash(window) : 0;
    admitAll = false;
    // A closing key posts the close request; if that post was refused the
    // window is destroyed here instead.
    SendMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    robust::DrainQueue();
    if (IsWindow(window)) {
        DestroyWindow(window);
        robust::DrainQueue();
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(enemies, nullptr);
    EXPECT_EQ(shots, nullptr);
    return run;
}

class AllocationFailure : public testing::TestWithParam<Hook> {
protected:
    void SetUp() override { robust::RegisterSaverClass(); }
    void TearDown() override
    {
        Install(GetParam(), false);
        robust::Restore();
    }
};

TEST_P(AllocationFailure, EveryRefusedAllocationOfAShortRunIsSurvived)
{
#ifdef _WIN32
    if (GetParam() == Hook::WindowSystem || GetParam() == Hook::Gdi) {
        GTEST_SKIP() << "the window system and GDI are Windows' own here";
    }
#else
    const long objectsBefore = gdi_LiveObjectCount();
    const int windowsBefore = ws_LiveWindowCount();
#endif
    // A clean run first, counting what it allocates.
    allocations = 0;
    refuse = 0;
    const RunOutcome clean = ShortRun(GetParam());
    const long total = allocations;
    ASSERT_TRUE(clean.created);
    ASSERT_GT(total, 2);
#ifndef _WIN32
    ASSERT_NE(clean.frame, 0u);
#endif
    std::printf("allocation failure: a run makes %ld allocations through this hook (%d enemy and %d shot slots)%s\n",
                total, clean.enemies, clean.shots,
#ifndef _WIN32
                __lsan_do_recoverable_leak_check != nullptr ? ", leak check after each" :
#endif
                "");

    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " refused");
        allocations = 0;
        refuse = n;
        const RunOutcome run = ShortRun(GetParam());
        if (run.created) {
            // A refused growth costs a record, not the table: it grew on.
            EXPECT_GT(run.enemies, 1);
            EXPECT_GT(run.shots, 0);
        }
        // The refusal was met, not passed by.
        EXPECT_GE(allocations, n);
        // Refused drawing memory changes no state: once memory is back, a
        // scene that got its surface draws the clean run's frame.
        if (GetParam() == Hook::Gdi) {
            EXPECT_TRUE(run.created);
            if (run.frame != 0) {
                EXPECT_EQ(run.frame, clean.frame);
            }
        }
#ifndef _WIN32
        EXPECT_EQ(gdi_LiveObjectCount(), objectsBefore);
        EXPECT_EQ(ws_LiveWindowCount(), windowsBefore);
        if (__lsan_do_recoverable_leak_check != nullptr) {
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        }
#endif
        if (HasFailure()) {
            break; // the first refusal that goes wrong tells the story
        }
    }
}

#ifndef _WIN32
// Out of memory for a window's own pixels: the creation fails as Windows
// fails it (null, ERROR_NOT_ENOUGH_MEMORY), and nothing is thrown past the
// window system.
TEST(AllocationFailureOfWindows, AWindowWithoutMemoryIsNotCreated)
{
    robust::RegisterSaverClass();
    const int windowsBefore = ws_LiveWindowCount();
    bool threw = false;
    HWND window = nullptr;
    g_refuseNewAbove = std::size_t(64) << 20;
    try {
        window = CreateWindowExA(0, robust::kSaverClass, "plain", WS_POPUP, 0, 0, 7680, 4320, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    } catch (...) {
        threw = true;
    }
    const DWORD error = GetLastError();
    g_refuseNewAbove = 0;
    EXPECT_FALSE(threw);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(ws_LiveWindowCount(), windowsBefore);
    // Memory back, the same window is made.
    window = CreateWindowExA(0, robust::kSaverClass, "plain", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    DestroyWindow(window);
    robust::Restore();
}

// With no memory at all, the calls that would allocate fail as Windows
// fails them; none throws.
TEST(AllocationFailureOfWindows, NoCallThrowsWhenNothingCanBeAllocated)
{
    robust::RegisterSaverClass();
    HWND window = CreateWindowExA(0, robust::kSaverClass, "plain", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    WNDCLASSEXA another = {};
    another.cbSize = sizeof another;
    another.lpfnWndProc = DefWindowProcA;
    another.lpszClassName = "JSClassNameTooLongToBeKeptInPlace";
    // Shift-JIS text, long enough to need memory once converted.
    const char text[] = "\x82\xBB\x82\xF1\x82\xC8\x82\xE0\x82\xCC\x82\xC8\x82\xA2\x82\xE6\x82\xBB\x82\xF1\x82\xC8";
    int thrown = 0;
    ATOM atom = 1;
    int box = IDOK;
    LSTATUS opened = ERROR_SUCCESS;
    HKEY key = nullptr;
    g_refuseNewAbove = 1;
    try { atom = RegisterClassExA(&another); } catch (...) { ++thrown; }
    try { box = MessageBoxA(nullptr, text, text, MB_OK); } catch (...) { ++thrown; }
    try { opened = RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\desktop", 0, KEY_ALL_ACCESS, &key); } catch (...) { ++thrown; }
    for (int i = 0; i < 100; ++i) {
        try { PostMessageA(window, WM_USER, 0, 0); } catch (...) { ++thrown; }
        try { SetTimer(window, 100 + static_cast<UINT_PTR>(i), 1000, nullptr); } catch (...) { ++thrown; }
    }
    try { FindWindowA(robust::kSaverClass, "plain"); } catch (...) { ++thrown; }
    try {
        MSG message;
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
        }
    } catch (...) {
        ++thrown;
    }
    g_refuseNewAbove = 0;
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(atom, 0);
    EXPECT_EQ(box, 0);
    EXPECT_NE(opened, ERROR_SUCCESS);
    if (opened == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    DestroyWindow(window);
    robust::Restore();
}

// The whole program on a screen too large for the memory it may use: it
// ends with 0, as for any window it cannot create. (An address-space limit
// cannot be combined with the address sanitizer, which reserves terabytes.)
TEST(AllocationFailureOfWindows, TheProgramEndsWithZeroOnAScreenTooLargeForItsMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the address sanitizer do not go together";
#else
    for (const char* screen : {"7680x4320", "5000x4000", "3600x3000"}) {
        robust::Launch launch;
        launch.addressSpace = rlim_t(100) << 20;
        const robust::Outcome run = robust::Reap(
            robust::Spawn({"/s"}, {{"JITTERSTRIKE_HEADLESS_SCREEN", screen},
                                   {"JITTERSTRIKE_HEADLESS_INPUT", "300 press ESCAPE"}},
                          launch));
        SCOPED_TRACE(std::string("screen ") + screen + "\n" + run.Dump());
        EXPECT_FALSE(run.hung);
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.Has("cursor 0"));
    }
#endif
}
#endif

INSTANTIATE_TEST_SUITE_P(Hooks, AllocationFailure,
                         testing::Values(Hook::Tables, Hook::Surfaces, Hook::WindowSystem, Hook::Gdi),
                         [](const testing::TestParamInfo<Hook>& info) {
                             switch (info.param) {
                             case Hook::Tables: return std::string("Tables");
                             case Hook::Surfaces: return std::string("SurfacePool");
                             case Hook::Gdi: return std::string("Gdi");
                             default: return std::string("WindowSystem");
                             }
                         });

} // namespace
