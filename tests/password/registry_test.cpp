// Our registry against Win32's documented results. The same cases run
// natively on our layer and, in the Windows build, on the real registry.
#include "tests/password/registry_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Nested two levels below Software, so that setting a value also creates a key in between, which
// one of the tests opens.
const char* const scratch = "Software\\jitterstrike-tests\\registry";

class Registry : public testing::Test {
protected:
    void SetUp() override { regscript::Begin(); }
    void TearDown() override { regscript::End(); }

    // A failed open is reported but does not stop the test, and the caller then gets whatever the
    // call left in key, which starts as null. The caller closes the handle.
    HKEY Open(const char* subKey, REGSAM access = KEY_QUERY_VALUE)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, access, &key), ERROR_SUCCESS) << subKey;
        return key;
    }
};

TEST_F(Registry, QueryReportsTypeSizeAndBytes)
{
    ASSERT_TRUE(regscript::Set(scratch, "Bin", REG_BINARY, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(regscript::Set(scratch, "Word", REG_DWORD, {0x78, 0x56, 0x34, 0x12}));
    ASSERT_TRUE(regscript::Set(scratch, "Empty", REG_BINARY, {}));
    HKEY key = Open(scratch);

    // Each row is one query. sizeAfter is the value's full length even when the buffer is too
    // small: "Bin" into 5 bytes fails with ERROR_MORE_DATA but still reports 6, so a caller can
    // retry with enough room.
    struct Case {
        const char* name;
        DWORD bufferSize;  // ~0u: no buffer, size only
        LSTATUS status;
        DWORD type;
        DWORD sizeAfter;
    } cases[] = {
        {"Bin", 6, ERROR_SUCCESS, REG_BINARY, 6},
        {"Bin", 16, ERROR_SUCCESS, REG_BINARY, 6},
        {"Bin", 5, ERROR_MORE_DATA, REG_BINARY, 6},
        {"Bin", 0, ERROR_MORE_DATA, REG_BINARY, 6},
        {"Bin", ~0u, ERROR_SUCCESS, REG_BINARY, 6},
        {"Word", 4, ERROR_SUCCESS, REG_DWORD, 4},
        {"Word", 3, ERROR_MORE_DATA, REG_DWORD, 4},
        {"Empty", 0, ERROR_SUCCESS, REG_BINARY, 0},
        {"Empty", 4, ERROR_SUCCESS, REG_BINARY, 0},
    };
    for (const Case& c : cases) {
        // The cast makes the ~0u marker print as -1 in failure messages.
        SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(static_cast<int>(c.bufferSize)));
        BYTE buffer[16] = {};
        // A value no row expects, so a type left unwritten is noticed, including in the rows that
        // end in ERROR_MORE_DATA.
        DWORD type = 0xDEAD;
        // Two rows pass a size of 0 for "Bin" and differ in the pointer alone: with a null buffer
        // the call is a size query and succeeds, with a real buffer it is a capacity of zero and
        // fails.
        DWORD size = c.bufferSize == ~0u ? 0 : c.bufferSize;
        LSTATUS status = RegQueryValueExA(key, c.name, nullptr, &type,
                                          c.bufferSize == ~0u ? nullptr : buffer, &size);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.sizeAfter);
    }

    BYTE bytes[6] = {};
    DWORD size = sizeof bytes;
    ASSERT_EQ(RegQueryValueExA(key, "Bin", nullptr, nullptr, bytes, &size), ERROR_SUCCESS);
    // Both strings are built with an explicit length, so the comparison covers exactly six bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), std::string("\1\2\3\4\5\6", 6));
    DWORD word = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "Word", nullptr, nullptr, reinterpret_cast<BYTE*>(&word), &size),
              ERROR_SUCCESS);
    // The stored bytes 78 56 34 12 are in little-endian order and give 0x12345678 when read into a
    // DWORD.
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, TypesAreKeptAsStored)
{
    // Types beyond the named ones are kept too.
    const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ,
                           REG_QWORD, 0x1234};
    for (DWORD t : types) {
        // One value per type, so no type overwrites another; 0x1234 becomes "T4660".
        std::string name = "T" + std::to_string(t);
        // REG_DWORD gets two bytes here like the rest, which shows that the stored length follows
        // the data and not the type.
        std::vector<BYTE> data = t == REG_QWORD ? std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0}
                                                : std::vector<BYTE>{'x', 0};
        ASSERT_TRUE(regscript::Set(scratch, name.c_str(), t, data));
        HKEY key = Open(scratch);
        DWORD type = 0xDEAD;
        BYTE buffer[16] = {};
        DWORD size = sizeof buffer;
        EXPECT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, t);
        EXPECT_EQ(size, data.size());
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), data);
        RegCloseKey(key);
    }
}

TEST_F(Registry, NamesMatchWithoutCase)
{
    ASSERT_TRUE(regscript::Set(scratch, "MixedCase", REG_DWORD, {7, 0, 0, 0}));
    // Each part of the path differs in case from scratch, and the value name below differs too.
    HKEY key = Open("SOFTWARE\\JITTERSTRIKE-TESTS\\Registry");
    // Open reports a failure without stopping the test, so this ends it before a null handle is
    // used.
    ASSERT_NE(key, nullptr);
    DWORD value = 0;
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "mixedcase", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    RegCloseKey(key);
}

TEST_F(Registry, MissingKeysAndValuesAreNotFound)
{
    ASSERT_TRUE(regscript::Set(scratch, "Present", REG_DWORD, {1, 0, 0, 0}));
    HKEY key = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(1));
    // The parent key exists, because Set has just created it, so the missing last part alone
    // decides the result.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\jitterstrike-tests\\nothing", 0, KEY_QUERY_VALUE,
                            &key),
              ERROR_FILE_NOT_FOUND);

    key = Open(scratch);
    // A marker that has to survive the failed query: on ERROR_FILE_NOT_FOUND the caller's buffer
    // stays untouched.
    DWORD value = 0x55;
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(value, 0x55u);

    // A key in between exists as well, and a subkey opens from an open key.
    HKEY parent = Open("Software\\jitterstrike-tests");
    HKEY child = nullptr;
    // The path is relative to the parent handle, not to HKEY_CURRENT_USER.
    EXPECT_EQ(RegOpenKeyExA(parent, "registry", 0, KEY_QUERY_VALUE, &child), ERROR_SUCCESS);
    // Set again because the size is both input and output, and the failed query may have changed
    // it.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(child, "Present", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    RegCloseKey(child);
    RegCloseKey(parent);
    RegCloseKey(key);
}

TEST_F(Registry, BadAndClosedHandlesAreRefused)
{
    ASSERT_TRUE(regscript::Set(scratch, "Present", REG_DWORD, {1, 0, 0, 0}));
    HKEY key = Open(scratch);
    // From here on the handle is stale. Reading through it and closing it a second time must both
    // be refused, although the value itself still exists.
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Present", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // A made-up number that no open returned. It is refused as a parent key, in a query and, as
    // null, in a close, and the error is about the handle rather than about the missing name "x".
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x12340));
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExA(bogus, "x", 0, KEY_QUERY_VALUE, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AKeyOpenedWithoutTheQueryRightCannotBeRead)
{
    ASSERT_TRUE(regscript::Set(scratch, "Present", REG_DWORD, {1, 0, 0, 0}));
    // Opening with just the set right succeeds; the missing right shows up at the query, as
    // ERROR_ACCESS_DENIED rather than as a missing value.
    HKEY key = Open(scratch, KEY_SET_VALUE);
    DWORD value = 0;
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Present", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

} // namespace
