// IMM32 subset: detaching the input method from a window.
#pragma once

#include "types.h"

HIMC WINAPI ImmAssociateContext(HWND window, HIMC context);
