// The saver password on the Windows 95 family: whether protection is on,
// the check before closing and the change, each handed to the system's
// provider.
#pragma once

#include "platform/win32.h"

// The providers' entry points: "VerifyScreenSavePwd" in PASSWORD.CPL and
// "PwdChangePasswordA" in MPR.DLL.
typedef BOOL (WINAPI* VerifyScreenSavePwdProc)(HWND owner);
typedef DWORD (WINAPI* PwdChangePasswordAProc)(LPCSTR provider, HWND owner, DWORD reserved1,
                                               DWORD reserved2);

// Set by the latest lookup, right before the one call through it.
extern VerifyScreenSavePwdProc verifyPasswordProc;
extern PwdChangePasswordAProc changePasswordProc;

// 1 when "ScreenSaveUsePassword" under HKCU\Control Panel\desktop is
// nonzero; 0 when it is 0, missing, longer than 4 bytes or unreadable.
int IsPasswordEnabled();
// 1 when the saver may close without asking; else the check provider's
// answer, 0 meaning refused. Shows the cursor first and hides it again
// after a refusal.
int VerifyPassword(HWND window);
// Hands the change of the saver password to MPR.DLL's provider.
void RequestPasswordChange(HWND ownerWindow);
