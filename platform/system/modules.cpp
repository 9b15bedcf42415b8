// The module loader of builds that are not on Windows. Only stand-ins
// registered in-process resolve; no path is ever opened and no code is
// loaded from a file, so nothing planted on disk can run.
#include "platform/win32.h"
#include "platform/system/system_testing.h"

#include <cstdint>
#include <cstring>

namespace {

struct Module {
    std::string key;  // the path as it is matched
    std::vector<std::string> exportNames;
    std::vector<FARPROC> exportProcs;
    std::uint32_t serial = 0;  // nonzero while loaded
    int references = 0;
};

struct Modules {
    std::vector<Module> list;
    std::uint32_t nextSerial = 1;
};

Modules& State()
{
    static Modules modules;
    return modules;
}

sys_CallCounts callCounts{};
std::string systemDirectory = SYS_SYSTEM_DIRECTORY;
std::vector<std::string>* trace = nullptr;

// Windows paths match without regard to case, and both separators name the
// same directory.
std::string PathKey(const char* path)
{
    std::string key;
    for (const char* p = path; *p != '\0'; ++p) {
        char c = *p;
        if (c == '/') {
            c = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        key += c;
    }
    return key;
}

// A handle looks like a 64 KiB aligned base address and carries the load's
// serial, so a handle from before a FreeLibrary that unloaded stays stale.
HMODULE HandleOf(std::uint32_t serial)
{
    return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(serial) << 16);
}

Module* FindLoaded(HMODULE handle)
{
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0 || (value & 0xFFFF) != 0) {
        return nullptr;
    }
    std::uintptr_t serial = value >> 16;
    for (Module& module : State().list) {
        if (module.serial != 0 && module.serial == serial) {
            return &module;
        }
    }
    return nullptr;
}

Module* FindByPath(const char* path)
{
    std::string key = PathKey(path);
    for (Module& module : State().list) {
        if (module.key == key) {
            return &module;
        }
    }
    return nullptr;
}

} // namespace

void sys_Trace(const std::string& line)
{
    if (trace != nullptr) {
        trace->push_back(line);
    }
}

void sys_Count(int sys_CallCounts::*which)
{
    ++(callCounts.*which);
}

void sys_SetTrace(std::vector<std::string>* into)
{
    trace = into;
}

sys_CallCounts sys_GetCallCounts()
{
    return callCounts;
}

void sys_ResetCallCounts()
{
    callCounts = sys_CallCounts{};
}

void sys_RegisterModule(const char* path, const std::vector<sys_Export>& exports)
{
    Module* module = FindByPath(path);
    if (module == nullptr) {
        State().list.emplace_back();
        module = &State().list.back();
        module->key = PathKey(path);
    }
    module->exportNames.clear();
    module->exportProcs.clear();
    for (const sys_Export& e : exports) {
        module->exportNames.emplace_back(e.name);
        module->exportProcs.push_back(e.proc);
    }
}

void sys_ResetModules()
{
    State().list.clear();
}

void sys_SetSystemDirectory(const char* directory)
{
    systemDirectory = directory != nullptr ? directory : SYS_SYSTEM_DIRECTORY;
}

int sys_ModuleReferences(const char* path)
{
    Module* module = FindByPath(path);
    return module != nullptr && module->serial != 0 ? module->references : 0;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    ++callCounts.loadLibrary;
    sys_Trace(std::string("LoadLibraryA ") + (name != nullptr ? name : "(null)"));
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Module* module = FindByPath(name);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (module->serial == 0) {
        module->serial = State().nextSerial;
        // Serials stay within 32 bits and never reach 0; a wrap would take
        // four billion loads.
        State().nextSerial = State().nextSerial == UINT32_MAX ? 1 : State().nextSerial + 1;
        module->references = 0;
    }
    ++module->references;
    return HandleOf(module->serial);
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR name)
{
    ++callCounts.getProcAddress;
    sys_Trace(std::string("GetProcAddress ") +
              (name == nullptr ? "(null)" : IS_INTRESOURCE(name) ? "(ordinal)" : name));
    Module* module = FindLoaded(handle);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Stand-ins export by name only; an ordinal finds nothing.
    if (name == nullptr || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    for (std::size_t i = 0; i < module->exportNames.size(); ++i) {
        if (module->exportNames[i] == name) {
            return module->exportProcs[i];
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE handle)
{
    ++callCounts.freeLibrary;
    sys_Trace("FreeLibrary");
    Module* module = FindLoaded(handle);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (--module->references == 0) {
        module->serial = 0;
    }
    return TRUE;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    const UINT length = static_cast<UINT>(systemDirectory.size());
    // Too small (or no buffer): the size needed, with the terminator.
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    std::memcpy(buffer, systemDirectory.c_str(), length + 1);
    return length;
}
