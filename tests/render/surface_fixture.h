// Shared by the render and sim tests: a fixture that owns the scene's
// shared state for one test (random source, clock, scene size, craft,
// surface pool, painter state) and reads surface 0 back as pixels.
#pragma once

#include "platform/win32.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/random.h"
#include "scene/state.h"
#include "sim/enemy_painter_state.h"
#include "tests/support/call_log.h"
#include "tests/support/dib32.h"
#include "tests/support/fixed_clock.h"

#ifndef _WIN32
#include "platform/gdi/gdi_bridge.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testscene {

// The calendar second every scene test runs in.
constexpr std::uint32_t kSceneSeconds = 1700000000u;

// Pixels of a bitmap as COLORREFs, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;

    COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    int Count(COLORREF colour) const
    {
        int n = 0;
        for (COLORREF c : pixels) {
            n += c == colour ? 1 : 0;
        }
        return n;
    }
};

inline Picture ReadBitmap(HDC dc, HBITMAP bitmap, int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(width) * height);
    const int lines = dib32::Read(dc, bitmap, width, height, raw.data());
    EXPECT_EQ(lines, height);
    picture.pixels.reserve(raw.size());
    for (std::uint32_t p : raw) {
        // A DIB pixel is 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        picture.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    return picture;
}

// GDI objects alive. Our GDI counts its own; Wine tells nobody, so the
// Windows build counts what the test executable's calls made and deleted,
// through the recorder that sits between them and the GDI.
inline long LiveGdiObjects()
{
#ifndef _WIN32
    return gdi_LiveObjectCount();
#else
    return calllog::LiveObjects();
#endif
}

// A plain top-level window of the test's own, whose context serves as the
// surface's reference as the saver window's does.
inline HWND MakeTestWindow(int width, int height, bool visible)
{
    static ATOM atom = 0;
    if (atom == 0) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = nullptr;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "JsRenderTestWindow";
        atom = RegisterClassExA(&wc);
    }
    return CreateWindowExA(0, "JsRenderTestWindow", "render test", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0,
                           width, height, nullptr, nullptr, nullptr, nullptr);
}

class SceneFixture : public testing::Test {
protected:
    void SetUp() override
    {
        testclock::Use(kSceneSeconds);
        savedCarry = randomCarry;
        savedCount = randomCallCount;
        savedWidth = sceneWidth;
        savedHeight = sceneHeight;
        savedX = playerX;
        savedY = playerY;
        savedSpeed = speedState;
        savedCooldown = fireCooldown;
        savedDark = darkBackground;
        // Every test starts from the same random state, so its frames are
        // the same on every run and in both builds.
        randomCarry = 4321;
        randomCallCount = 77;
        RestartSurfacePool();
        RestoreScenePainterStart();
        RestoreEnemyColourStart();
        // Made up front, so object counts taken in a test do not see it.
        ReferenceWindow();
    }

    void TearDown() override
    {
        if (referenceWindow != nullptr) {
            DestroyWindow(referenceWindow);
            referenceWindow = nullptr;
        }
        RestartSurfacePool();
        SetSurfaceRealloc(nullptr);
        RestoreScenePainterStart();
        RestoreEnemyColourStart();
        testclock::Release();
        randomCarry = savedCarry;
        randomCallCount = savedCount;
        sceneWidth = savedWidth;
        sceneHeight = savedHeight;
        playerX = savedX;
        playerY = savedY;
        speedState = savedSpeed;
        fireCooldown = savedCooldown;
        darkBackground = savedDark;
    }

    // A context of the window's format, released by the caller with
    // ReleaseDC(ReferenceWindow(), dc).
    HWND ReferenceWindow()
    {
        if (referenceWindow == nullptr) {
            referenceWindow = MakeTestWindow(32, 32, false);
            EXPECT_NE(referenceWindow, nullptr);
        }
        return referenceWindow;
    }

    // A new surface against the window's format, as window creation makes
    // surface 0.
    HDC NewSurface(int width, int height)
    {
        HWND window = ReferenceWindow();
        HDC reference = GetDC(window);
        HDC dc = CreateSurface(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), reference);
        ReleaseDC(window, reference);
        return dc;
    }

    // Sets the scene size and creates surface 0 of that size.
    HDC MakeScene(int width, int height)
    {
        sceneWidth = width;
        sceneHeight = height;
        return NewSurface(width, height);
    }

    Picture ReadSurface() const
    {
        return ReadBitmap(SurfaceAt(0), surfaceBitmaps[0].bitmap, sceneWidth, sceneHeight);
    }

private:
    HWND referenceWindow = nullptr;
    std::int32_t savedCarry = 0, savedCount = 0, savedCooldown = 0;
    int savedWidth = 0, savedHeight = 0, savedSpeed = 0, savedDark = 0;
    double savedX = 0.0, savedY = 0.0;
};

// Saves the random source and puts it back, so a test can replay the draws
// that a call made.
struct RandomMark {
    std::int32_t carry = randomCarry;
    std::int32_t count = randomCallCount;
    void Rewind() const
    {
        randomCarry = carry;
        randomCallCount = count;
    }
    std::int32_t DrawsSince() const { return randomCallCount - count; }
};

} // namespace testscene
