// The saver window's procedure: the same for the full-screen window and the
// preview child.
#pragma once

#include "platform/win32.h"

// The frame timer's id and period.
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFramePeriod = 33;

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Set before the window is made when the window is one the desktop may
// resize (the Linux host-window modes): the scene then takes each new size
// of the window. The Windows rules never resize it, so it stays false there.
extern bool sceneFollowsWindow;

// The keys the player update reads; they never close the saver.
bool IsGameKey(WPARAM key);
