// The program's entry point, called by the process entry of each build.
#pragma once

#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show);

// The single-instance key: the saver window's class and title.
extern const char kSaverClass[];
extern const char kSaverTitle[];
