// The one platform header of the system. On Windows it is the real thing;
// everywhere else it is our own Win32 subset, which keeps Win32's names,
// types and documented constant values so the system's code reads the same.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <imm.h>
#else
#include "w32/types.h"
#include "w32/gdi.h"
#include "w32/user.h"
#include "w32/kernel.h"
#include "w32/registry.h"
#include "w32/imm.h"
#endif
