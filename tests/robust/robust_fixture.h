// What the robustness tests share: a saver window of the real window
// procedure on a scene of a chosen size, the scene and painters put back
// to their load-time values around each test, and a view of the heap.
#pragma once

#include "host/saver_window.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/clock.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemy_painter_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <malloc.h>
#endif

namespace robust {

inline const char kSaverClass[] = "JSRobustSaver";

inline void RegisterSaverClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXA saverClass = {};
        saverClass.cbSize = sizeof saverClass;
        saverClass.lpfnWndProc = SaverWindowProc;
        saverClass.hInstance = GetModuleHandleA(nullptr);
        saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        saverClass.lpszClassName = kSaverClass;
        return RegisterClassExA(&saverClass);
    }();
    ASSERT_NE(atom, 0);
}

// Takes every message that is ready, dispatching all but the frame clock's
// and the quit request, so no tick runs behind a test's back.
inline void DrainQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_TIMER && message.message != WM_QUIT) {
            DispatchMessageA(&message);
        }
    }
}

// Everything a run of the saver touches, back to what the program has at
// load time (with InitScene done), and a fixed calendar clock.
inline std::uint32_t fixedSeconds = 1700000000u;
inline std::uint32_t FixedSeconds()
{
    return fixedSeconds;
}

inline void FreshScene(int width, int height)
{
    RestartSurfacePool();
    RestoreScenePainterStart();
    RestoreEnemyColourStart();
    SetTableRealloc(nullptr);
    SetSurfaceRealloc(nullptr);
    SetCalendarClock(FixedSeconds);
    fixedSeconds = 1700000000u;
    rawState = 0;
    randomCarry = 0;
    randomCallCount = 0;
    ClearEnemies();
    ClearShots();
    enemyCount = 1;
    shotCount = 1;
    fireCooldown = 0;
    speedState = 0;
    InitScene();
    sceneWidth = width;
    sceneHeight = height;
    runMode = Saver;
    platformFamily = 2;
    BYTE keys[256] = {};
    SetKeyboardState(keys);
}

inline void Restore()
{
    DrainQueue();
    RestartSurfacePool();
    SetTableRealloc(nullptr);
    SetSurfaceRealloc(nullptr);
    SetCalendarClock(nullptr);
    BYTE keys[256] = {};
    SetKeyboardState(keys);
}

// A hidden saver window: its creation makes surface 0, resets the scene
// and starts the frame timer, as in the program.
inline HWND CreateSaver(int width, int height, DWORD style = WS_POPUP)
{
    return CreateWindowExA(0, kSaverClass, "robust", style, 0, 0, width, height, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// One frame tick, as the frame timer delivers it.
inline void Tick(HWND window)
{
    SendMessageA(window, WM_TIMER, kFrameTimer, 0);
}

inline void HoldKeys(std::initializer_list<int> held)
{
    BYTE keys[256] = {};
    for (int key : held) {
        keys[key & 0xFF] = 0x80;
    }
    SetKeyboardState(keys);
}

#ifndef _WIN32
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

// Bytes the program holds on the heap now: the sanitizer's own count under
// ASan (which replaces malloc), else the C library's.
inline std::size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    return mallinfo2().uordblks;
}
#endif

} // namespace robust
