// The current user's registry for builds that are not on Windows, kept in
// a text file of ours. Only HKEY_CURRENT_USER and its subkeys exist.
//
// The file, one item a line:
//   # a comment (also ;), blank lines are ignored
//   [Control Panel\desktop]                    a key, relative to HKCU
//   "ScreenSaveUsePassword"=REG_DWORD:01000000 a value: name, type, bytes
//   @=REG_SZ:3000                              the key's default value
// Names are quoted with \" and \\ as the only escapes. The type is a REG_*
// name or a decimal number; the bytes are hex pairs (blanks between them
// allowed), exactly the bytes stored. The file is untrusted: a line that
// does not parse is skipped, so a malformed value reads as missing.
#include "platform/win32.h"
#include "platform/system/system_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <new>

namespace {

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string path;  // components joined by '\', as first written
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;
};

struct OpenKey {
    std::uintptr_t handle;
    std::string path;
    REGSAM access;
};

// Larger files are not a registry of ours; they read as empty.
constexpr std::size_t maxFileSize = 1 << 20;

std::vector<OpenKey> openKeys;
std::uintptr_t nextHandle = 0x1000;
bool readOnly = false;

const struct {
    const char* name;
    DWORD type;
} typeNames[] = {
    {"REG_NONE", REG_NONE},
    {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},
    {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
    {"REG_LINK", REG_LINK},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
};

char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Key and value names compare without regard to (ASCII) case, as on Windows.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Splits a subkey path at '\'. Trailing separators are allowed; a leading
// one or an empty component in between is not a key name.
bool NormalizePath(const std::string& path, std::string* out)
{
    std::string result;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end == start) {
            return false;
        }
        if (!result.empty()) {
            result += '\\';
        }
        result.append(path, start, end - start);
        start = end + 1;
        if (end + 1 == path.size()) {
            break;
        }
    }
    *out = result;
    return true;
}

std::string JoinPath(const std::string& base, const std::string& sub)
{
    if (base.empty()) {
        return sub;
    }
    if (sub.empty()) {
        return base;
    }
    return base + '\\' + sub;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Fold(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool ParseType(const std::string& text, DWORD* type)
{
    for (const auto& entry : typeNames) {
        if (text == entry.name) {
            *type = entry.type;
            return true;
        }
    }
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) {
        return false;
    }
    *type = static_cast<DWORD>(number);
    return true;
}

// One value line; false when any part of it does not parse.
bool ParseValue(const std::string& line, Value* value)
{
    std::size_t i = 0;
    if (line[0] == '@') {
        i = 1;
    } else if (line[0] == '"') {
        i = 1;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\') {
                if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                    return false;
                }
                c = line[i++];
            }
            value->name += c;
        }
        if (!closed) {
            return false;
        }
    } else {
        return false;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    if (i >= line.size() || line[i] != '=') {
        return false;
    }
    ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    std::size_t colon = line.find(':', i);
    if (colon == std::string::npos || !ParseType(line.substr(i, colon - i), &value->type)) {
        return false;
    }
    int high = -1;
    for (i = colon + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (high >= 0) {
                return false;  // a blank inside a pair
            }
            continue;
        }
        int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            value->data.push_back(static_cast<BYTE>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

Key* FindKey(Hive& hive, const std::string& path)
{
    for (Key& key : hive.keys) {
        if (SameName(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

Key& AddKey(Hive& hive, const std::string& path)
{
    Key* key = FindKey(hive, path);
    if (key == nullptr) {
        hive.keys.push_back(Key{path, {}});
        key = &hive.keys.back();
    }
    return *key;
}

Value* FindValue(Key& key, const std::string& name)
{
    for (Value& value : key.values) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

void Parse(const std::string& text, Hive* hive)
{
    // Index of the key that value lines go to; -1 before any key or after
    // a key line that does not parse.
    long current = -1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;
        }
        line.erase(0, first);
        if (line[0] == '#' || line[0] == ';' || line.find('\0') != std::string::npos) {
            continue;
        }
        if (line[0] == '[') {
            std::string path;
            current = -1;
            if (line.back() == ']' && line.size() >= 2 &&
                NormalizePath(line.substr(1, line.size() - 2), &path)) {
                Key& key = AddKey(*hive, path);
                current = static_cast<long>(&key - hive->keys.data());
            }
            continue;
        }
        Value value;
        if (current < 0 || !ParseValue(line, &value)) {
            continue;
        }
        Key& key = hive->keys[static_cast<std::size_t>(current)];
        if (Value* old = FindValue(key, value.name)) {
            *old = std::move(value);  // the later line wins
        } else {
            key.values.push_back(std::move(value));
        }
    }
}

Hive Load()
{
    Hive hive;
    std::string file = sys_RegistryFile();
    if (file.empty()) {
        return hive;
    }
    // Opened without blocking, and only a regular file is read: a FIFO or
    // a device in its place would otherwise hold up the close of the saver.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return hive;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return hive;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > maxFileSize) {
            close(fd);
            return hive;
        }
    }
    close(fd);
    Parse(text, &hive);
    return hive;
}

void AppendQuoted(std::string& out, const std::string& name)
{
    out += '"';
    for (char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

bool Save(const Hive& hive)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "# jitterstrike registry, current user\n";
    for (const Key& key : hive.keys) {
        text += '[' + key.path + "]\n";
        for (const Value& value : key.values) {
            if (value.name.empty()) {
                text += '@';
            } else {
                AppendQuoted(text, value.name);
            }
            text += '=';
            const char* typeName = nullptr;
            for (const auto& entry : typeNames) {
                if (entry.type == value.type) {
                    typeName = entry.name;
                }
            }
            text += typeName != nullptr ? std::string(typeName) : std::to_string(value.type);
            text += ':';
            for (BYTE b : value.data) {
                text += hex[b >> 4];
                text += hex[b & 15];
            }
            text += '\n';
        }
    }
    std::string file = sys_RegistryFile();
    if (file.empty()) {
        return false;
    }
    // Only a regular file (or none yet) is written; anything else would block or
    // reach a device.
    struct stat info;
    if (stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A key exists when the file names it or one of its subkeys; the root
// always does.
bool KeyExists(const Hive& hive, const std::string& path)
{
    if (path.empty()) {
        return true;
    }
    for (const Key& key : hive.keys) {
        if (key.path.size() >= path.size() && SameName(key.path.substr(0, path.size()), path) &&
            (key.path.size() == path.size() || key.path[path.size()] == '\\')) {
            return true;
        }
    }
    return false;
}

// The path of a key handle: HKCU is the root, ours are looked up; anything
// else is not a key.
bool Resolve(HKEY key, std::string* path, REGSAM* access)
{
    if (key == HKEY_CURRENT_USER) {
        path->clear();
        *access = KEY_ALL_ACCESS;
        return true;
    }
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(key);
    for (const OpenKey& open : openKeys) {
        if (open.handle == value) {
            *path = open.path;
            *access = open.access;
            return true;
        }
    }
    return false;
}

} // namespace

std::string sys_RegistryFile()
{
    const char* file = std::getenv("JITTERSTRIKE_REGISTRY");
    if (file != nullptr && *file != '\0') {
        return file;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/jitterstrike/registry";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/jitterstrike/registry";
    }
    return std::string();
}

bool sys_SetRegistryValue(const char* subKey, const char* name, DWORD type, const void* data,
                          DWORD size)
{
    std::string path;
    if (!NormalizePath(subKey != nullptr ? subKey : "", &path)) {
        return false;
    }
    Hive hive = Load();
    Key& key = AddKey(hive, path);
    std::string valueName = name != nullptr ? name : "";
    Value* value = FindValue(key, valueName);
    if (value == nullptr) {
        key.values.push_back(Value{valueName, REG_NONE, {}});
        value = &key.values.back();
    }
    value->type = type;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    value->data.assign(bytes, bytes + (bytes != nullptr ? size : 0));
    return Save(hive);
}

bool sys_DeleteRegistryValue(const char* subKey, const char* name)
{
    std::string path;
    if (!NormalizePath(subKey != nullptr ? subKey : "", &path)) {
        return false;
    }
    Hive hive = Load();
    Key* key = FindKey(hive, path);
    if (key == nullptr) {
        return true;
    }
    std::string valueName = name != nullptr ? name : "";
    for (std::size_t i = 0; i < key->values.size(); ++i) {
        if (SameName(key->values[i].name, valueName)) {
            key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return Save(hive);
}

bool sys_ClearRegistry()
{
    return Save(Hive{});
}

void sys_SetRegistryReadOnly(bool value)
{
    readOnly = value;
}

int sys_OpenRegistryKeys()
{
    return static_cast<int>(openKeys.size());
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
try {
    sys_Trace(std::string("RegOpenKeyExA ") + (subKey != nullptr ? subKey : "(null)"));
    sys_Count(&sys_CallCounts::regOpen);
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    std::string base;
    REGSAM baseAccess = 0;
    if (!Resolve(key, &base, &baseAccess)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string sub;
    if (!NormalizePath(subKey != nullptr ? subKey : "", &sub)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Rights beyond reading; the WOW64 view bits ask for no right.
    const REGSAM readRights = KEY_READ | 0x0300;
    if (readOnly && (access & ~readRights) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    std::string path = JoinPath(base, sub);
    if (!KeyExists(Load(), path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::uintptr_t handle = nextHandle;
    nextHandle += 4;
    openKeys.push_back(OpenKey{handle, path, access});
    *result = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
} catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize)
try {
    sys_Trace(std::string("RegQueryValueExA ") + (valueName != nullptr ? valueName : "(null)"));
    sys_Count(&sys_CallCounts::regQuery);
    std::string path;
    REGSAM access = 0;
    if (!Resolve(key, &path, &access)) {
        return ERROR_INVALID_HANDLE;
    }
    if ((access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Hive hive = Load();
    Key* found = FindKey(hive, path);
    Value* value = found != nullptr ? FindValue(*found, valueName != nullptr ? valueName : "") : nullptr;
    if (value == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = value->type;
    }
    DWORD needed = static_cast<DWORD>(value->data.size());
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    if (data != nullptr && *dataSize < needed) {
        // Nothing is written: the buffer stays as the caller left it.
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && needed > 0) {
        std::memcpy(data, value->data.data(), needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
} catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS WINAPI RegCloseKey(HKEY key)
{
    sys_Trace("RegCloseKey");
    sys_Count(&sys_CallCounts::regClose);
    if (key == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS;
    }
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(key);
    for (std::size_t i = 0; i < openKeys.size(); ++i) {
        if (openKeys[i].handle == value) {
            openKeys.erase(openKeys.begin() + static_cast<std::ptrdiff_t>(i));
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_HANDLE;
}
