/*
 * Sets and deletes registry values for tests and puts things back afterwards, with one
 * implementation for Windows and another for other systems. On Windows, Set and Delete record a
 * value's old state before touching it, and End replays those records and then removes the keys
 * that Set created; both lists are shared state that lasts until End. Elsewhere, Begin names a
 * per-process file through an environment variable, the changes go into that file, and End deletes
 * it. Changes therefore belong between a Begin and its End.
 */
#include "tests/password/registry_script.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32

namespace {

// A value's state before its first change; with existed false, End deletes the value instead of
// writing it.
struct Saved {
    std::string subKey;
    std::string name;
    bool existed;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<Saved> saved;
std::vector<std::string> createdKeys;

// Keeps the first record for a given spelling, since a later one would save the test's own data as
// the original.
void Remember(const char* subKey, const char* name)
{
    std::string n = name != nullptr ? name : "";
    for (const Saved& s : saved) {
        if (s.subKey == subKey && s.name == n) {
            return;
        }
    }
    Saved s{subKey, n, false, 0, {}};
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        // The first query gets just the size, so the buffer can be sized before the second fetches
        // the bytes.
        if (RegQueryValueExA(key, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
            s.data.resize(size);
            s.existed = RegQueryValueExA(key, name, nullptr, &s.type,
                                         size != 0 ? s.data.data() : nullptr, &size) == ERROR_SUCCESS;
            s.data.resize(size);
        }
        RegCloseKey(key);
    }
    saved.push_back(s);
}

} // namespace

namespace regscript {

void Begin()
{
}

void End()
{
    // Newest first, so if one value was recorded twice under different case, the older record is
    // written last and wins.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, it->subKey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
            continue;
        }
        const char* name = it->name.empty() ? nullptr : it->name.c_str();
        if (it->existed) {
            RegSetValueExA(key, name, 0, it->type, it->data.empty() ? nullptr : it->data.data(),
                           static_cast<DWORD>(it->data.size()));
        } else {
            RegDeleteValueA(key, name);
        }
        RegCloseKey(key);
    }
    saved.clear();
    // Parents were created before children, and a key with subkeys cannot be deleted, so this runs
    // backwards.
    for (auto it = createdKeys.rbegin(); it != createdKeys.rend(); ++it) {
        RegDeleteKeyA(HKEY_CURRENT_USER, it->c_str());
    }
    createdKeys.clear();
}

bool Set(const char* subKey, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    // Create the path one key at a time, so End removes exactly what we made.
    std::string path = subKey;
    for (std::size_t at = 0; at != std::string::npos;) {
        // For "A\B" the first pass finds the backslash at 1 and creates "A"; the second finds none
        // and creates the whole path, which ends the loop.
        at = path.find('\\', at + 1);
        std::string part = path.substr(0, at);
        HKEY key;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, part.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, &disposition) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        if (disposition == REG_CREATED_NEW_KEY) {
            createdKeys.push_back(part);
        }
    }
    Remember(subKey, name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    LSTATUS status = RegSetValueExA(key, name, 0, type, data.empty() ? nullptr : data.data(),
                                    static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool Delete(const char* subKey, const char* name)
{
    // Recorded even if the value is absent, so a later Set of it is undone by deletion.
    Remember(subKey, name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return true;
    }
    RegDeleteValueA(key, name);
    RegCloseKey(key);
    return true;
}

} // namespace regscript

#else

#include "platform/system/system_testing.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {
std::string file;
} // namespace

namespace regscript {

void Begin()
{
    // The pid keeps test processes running side by side out of each other's file.
    file = testing::TempDir() + "jitterstrike-registry-" + std::to_string(getpid());
    std::remove(file.c_str());
    setenv("JITTERSTRIKE_REGISTRY", file.c_str(), 1);
}

void End()
{
    std::remove(file.c_str());
    unsetenv("JITTERSTRIKE_REGISTRY");
    // The read-only switch outlives a test, so it is cleared here for the next one.
    sys_SetRegistryReadOnly(false);
}

bool Set(const char* subKey, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    return sys_SetRegistryValue(subKey, name, type, data.empty() ? nullptr : data.data(),
                                static_cast<DWORD>(data.size()));
}

bool Delete(const char* subKey, const char* name)
{
    return sys_DeleteRegistryValue(subKey, name);
}

} // namespace regscript

#endif
