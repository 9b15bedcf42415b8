#include "host/password.h"

// Placeholder until the password check lands: protection is off.
int IsPasswordEnabled()
{
    return 0;
}

int VerifyPassword(HWND)
{
    ShowCursor(TRUE);
    return 1;
}

void RequestPasswordChange(HWND)
{
}
