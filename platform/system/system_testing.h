// Test hooks of our registry and module loader (builds that are not on
// Windows). Tests script registry values, register stand-in modules and
// count what the program asked of both.
#pragma once

#include "../w32/types.h"

#include <string>
#include <vector>

// --- modules ------------------------------------------------------------------
// GetSystemDirectoryA reports this fixed directory. Nothing is ever read
// from it: LoadLibraryA resolves only names registered below, never loads
// code from a file.
#define SYS_SYSTEM_DIRECTORY "C:\\WINDOWS\\SYSTEM"

struct sys_Export {
    const char* name;
    FARPROC proc;
};

// Registers a stand-in module under `path` (matched without regard to case,
// with / and \ alike), replacing one of the same path. A bare name stands
// for what a search-path lookup of that name would find.
void sys_RegisterModule(const char* path, const std::vector<sys_Export>& exports);
// Forgets every registered and loaded module; their handles go stale.
void sys_ResetModules();
// Makes GetSystemDirectoryA report `directory` instead (null: the fixed one).
void sys_SetSystemDirectory(const char* directory);
// How many references LoadLibraryA holds on the module at `path` (0: not loaded).
int sys_ModuleReferences(const char* path);

// Any function pointer as an export.
template <typename F>
FARPROC sys_Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// --- registry -----------------------------------------------------------------
// The registry file comes from JITTERSTRIKE_REGISTRY when it is set,
// else $XDG_CONFIG_HOME/jitterstrike/registry, else
// ~/.config/jitterstrike/registry. The file is read again at every open and
// query, so a change counts from the next call on.
std::string sys_RegistryFile();

// Writes one value into the registry file (creating key and file), with its
// type and exact bytes. False when the file cannot be written.
bool sys_SetRegistryValue(const char* subKey, const char* name, DWORD type, const void* data,
                          DWORD size);
bool sys_DeleteRegistryValue(const char* subKey, const char* name);
// Empties the registry file.
bool sys_ClearRegistry();
// While set, an open that asks for more than the read rights is refused
// with ERROR_ACCESS_DENIED, as for a key that policy has locked.
void sys_SetRegistryReadOnly(bool readOnly);
// Handles opened by RegOpenKeyExA and not yet closed.
int sys_OpenRegistryKeys();

// --- calls --------------------------------------------------------------------
struct sys_CallCounts {
    int regOpen;
    int regQuery;
    int regClose;
    int loadLibrary;
    int getProcAddress;
    int freeLibrary;
};
sys_CallCounts sys_GetCallCounts();
void sys_ResetCallCounts();
// While set, each call above appends a line such as
// `LoadLibraryA C:\WINDOWS\SYSTEM\PASSWORD.CPL` to `trace`; tests add their
// own lines to see the order.
void sys_SetTrace(std::vector<std::string>* trace);
void sys_Trace(const std::string& line);
// Counts one call; for the layer itself.
void sys_Count(int sys_CallCounts::*which);
