// The saver password on the Windows 95 family: whether protection is on,
// the check before closing and the change, each handed to the system's
// provider.
#pragma once

#include "platform/win32.h"

int IsPasswordEnabled();
int VerifyPassword(HWND window);
void RequestPasswordChange(HWND ownerWindow);
