// Black covers over every monitor the saver window leaves bare, while the
// saver runs: the saver window itself stays on the primary monitor.
#pragma once

#include "platform/win32.h"

// The covers' window class; not the saver's, so they never count as a
// running saver.
extern const char kCoverClass[];

// Covers what the monitors show outside the saver window, and keeps doing
// so as monitors come and go, until UncoverMonitors.
void CoverOtherMonitors(HINSTANCE instance, HWND saver);
// Brings the covers in line with the monitors as they are now.
void UpdateMonitorCovers();
void UncoverMonitors();
// The covers there are now, in the order they were made; null past the end.
HWND MonitorCoverAt(int index);

// The parts of a monitor outside the saver's rectangle, as at most four
// rectangles (the whole monitor when they do not meet); returns how many.
int CoverRects(const RECT& monitor, const RECT& saver, RECT out[4]);
