#include "host/saver_window.h"

#include "host/monitor_covers.h"
#include "host/password.h"
#include "render/scene_painter.h"
#include "render/surface.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemies.h"
#include "sim/player.h"
#include "sim/shots.h"

#include <cstdint>

bool sceneFollowsWindow = false;

namespace {

void OnCreate(HWND window)
{
    // No input method composes keys on this window: they arrive as key messages.
    ImmAssociateContext(window, nullptr);
    // A cursor that cannot be read (another desktop has the input) still
    // leaves a defined position to compare with.
    if (!GetCursorPos(&savedCursor)) {
        savedCursor = POINT{0, 0};
    }
    HDC windowDC = GetDC(window);
    CreateSurface(static_cast<std::uint16_t>(sceneWidth), static_cast<std::uint16_t>(sceneHeight), windowDC);
    ReleaseDC(window, windowDC);
    ResetScene();
    SetTimer(window, kFrameTimer, kFramePeriod, nullptr);
}

// Surface 0 is remade at the window's new size; the game goes on in it.
void OnSize(HWND window, LPARAM size)
{
    const int width = LOWORD(size);
    const int height = HIWORD(size);
    if (!sceneFollowsWindow || width <= 0 || height <= 0 || (width == sceneWidth && height == sceneHeight)) {
        return;
    }
    HDC windowDC = GetDC(window);
    const bool remade = ResizeSurface(0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), windowDC);
    ReleaseDC(window, windowDC);
    if (remade) {
        sceneWidth = width;
        sceneHeight = height;
    }
}

void OnDestroy(HWND window)
{
    KillTimer(window, kFrameTimer);
    DestroySurfaces();
    ClearEnemies();
    ClearShots();
    PostQuitMessage(0);
}

void OnClose(HWND window)
{
    if (runMode == Preview || platformFamily != 1) {
        DestroyWindow(window);
        return;
    }
    if (VerifyPassword(window) == 1) {
        DestroyWindow(window);
    } else {
        SetCursorPos(savedCursor.x, savedCursor.y);
    }
}

// The close request is posted, so it runs after this message.
void AskToClose(HWND window)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void OnKeyDown(HWND window, WPARAM key)
{
    if (runMode == Preview || IsGameKey(key)) {
        return;
    }
    AskToClose(window);
}

void OnKeyUp()
{
    fireCooldown = 0;
}

void RunFrame()
{
    if (RandomBelow(35) == 0) {
        SpawnEnemy();
    }
    const int speed = UpdatePlayer();
    PaintScene(speed);
    PaintEnemies();
    UpdateShots();
}

void OnTimer(HWND window, WPARAM id)
{
    if (id == kFrameTimer) {
        RunFrame();
    }
    InvalidateRect(window, nullptr, FALSE);
}

void OnMouseMove()
{
    // The message's own coordinates are client ones; savedCursor is on the screen.
    // A cursor that cannot be read tells nothing about movement.
    POINT cursor = {0, 0};
    if (!GetCursorPos(&cursor)) {
        return;
    }
    if (cursor.x != savedCursor.x || cursor.y != savedCursor.y) {
        fireCooldown = 0;
    }
}

void OnButtonDown(HWND window)
{
    if (runMode != Preview) {
        AskToClose(window);
    }
}

} // namespace

bool IsGameKey(WPARAM key)
{
    switch (key) {
    case 0x41: // A
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_PAINT:
        PaintWindow(window);
        return 0;
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_SYSCOMMAND:
        return 0; // every system command is swallowed, the close of Alt+F4 among them
    case WM_KEYDOWN:
        OnKeyDown(window, wParam);
        return 0;
    case WM_KEYUP:
        OnKeyUp();
        return 0;
    case WM_TIMER:
        OnTimer(window, wParam);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        OnButtonDown(window);
        return 0;
    case WM_SIZE:
        OnSize(window, lParam);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE:
        // Monitors came or went: the covers follow; the message itself
        // still gets the default handling.
        UpdateMonitorCovers();
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
