// The module loader: what the password check relies on, natively on our
// stand-in loader and, where it is the same contract, on Windows too.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include "platform/system/system_testing.h"
#endif

namespace {

// Checks the calls for finding the system directory, loading a module, looking up an export and
// freeing the module again. The first tests run in both builds. The StandInModules tests register
// modules made of local functions such as Answer, then load them by path and follow the reference
// count.
TEST(Modules, SystemDirectoryReportsTheSizeItNeeds)
{
    char full[MAX_PATH];
    UINT length = GetSystemDirectoryA(full, sizeof full);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof full);
    EXPECT_EQ(std::strlen(full), length);

    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetSystemDirectoryA(small, static_cast<UINT>(length)), length + 1);
    EXPECT_EQ(GetSystemDirectoryA(small, 0), length + 1);
    EXPECT_EQ(GetSystemDirectoryA(small, 1), length + 1);
}

TEST(Modules, UnknownModulesAndHandlesFail)
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    // A full path keeps the library search order out of the test, so the failure is about this one
    // file.
    std::string missing = std::string(path, length) + "\\jitterstrike-no-such-module.dll";
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(missing.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

#ifndef _WIN32

int Answer()
{
    return 42;
}

int Other()
{
    return 7;
}

// Resets the loader on both sides of a test, so registered modules and their reference counts
// don't carry over.
class StandInModules : public testing::Test {
protected:
    void SetUp() override { sys_ResetModules(); }
    void TearDown() override { sys_ResetModules(); }
};

TEST_F(StandInModules, PathsMatchWithoutCaseAndWithEitherSeparator)
{
    sys_RegisterModule("C:\\WINDOWS\\SYSTEM\\Thing.DLL", {{"Answer", sys_Proc(Answer)}});
    HMODULE a = LoadLibraryA("c:/windows/system/thing.dll");
    HMODULE b = LoadLibraryA("C:\\Windows\\System\\THING.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Both spellings gave the same handle, yet each load added a reference, so each needs its own
    // FreeLibrary.
    EXPECT_EQ(sys_ModuleReferences("C:\\WINDOWS\\SYSTEM\\THING.DLL"), 2);
    // A bare name is a different module: nothing searches for it.
    EXPECT_EQ(LoadLibraryA("Thing.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    FreeLibrary(a);
    FreeLibrary(b);
}

TEST_F(StandInModules, ExportsAreFoundByExactName)
{
    sys_RegisterModule("M", {{"Answer", sys_Proc(Answer)}, {"Other", sys_Proc(Other)}});
    HMODULE m = LoadLibraryA("M");
    ASSERT_NE(m, nullptr);
    // GetProcAddress returns a generic function pointer, which must be cast back to the function's
    // real type, int (*)(), before it is called.
    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(m, "Answer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "answer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // This asks by ordinal instead of by name, which finds nothing here because the module was
    // registered with names only.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(StandInModules, FreeLibraryCountsReferencesAndStaleHandlesFail)
{
    sys_RegisterModule("M", {{"Answer", sys_Proc(Answer)}});
    HMODULE first = LoadLibraryA("M");
    HMODULE second = LoadLibraryA("m");
    ASSERT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(first, "Answer"), nullptr);  // one reference left
    EXPECT_TRUE(FreeLibrary(first));
    // The two loads made two references. The first FreeLibrary left one, so the lookup still
    // worked, and the second left none, which makes the handle stale.
    EXPECT_EQ(sys_ModuleReferences("M"), 0);
    EXPECT_EQ(GetProcAddress(first, "Answer"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));

    // A new load is a new handle; the old one stays stale.
    HMODULE again = LoadLibraryA("M");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(sys_ModuleReferences("M"), 1);
    EXPECT_TRUE(FreeLibrary(again));

    // Null and two made-up values that no load in this test returned.
    const HMODULE bogus[] = {nullptr, reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10001)),
                             reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x7FFF0000))};
    for (HMODULE h : bogus) {
        EXPECT_EQ(GetProcAddress(h, "Answer"), nullptr);
        EXPECT_FALSE(FreeLibrary(h));
    }
}

TEST_F(StandInModules, TheSystemDirectoryIsTheDocumentedOne)
{
    char path[MAX_PATH];
    // When the buffer is large enough, the returned length leaves out the terminating zero, just
    // as strlen does.
    EXPECT_EQ(GetSystemDirectoryA(path, sizeof path), std::strlen(SYS_SYSTEM_DIRECTORY));
    EXPECT_STREQ(path, SYS_SYSTEM_DIRECTORY);
}

#endif

} // namespace
