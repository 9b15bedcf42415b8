// The password check and change against stand-in providers registered in
// our module loader (native builds; the Windows build is covered by the
// whole-program tests under Wine).
#ifndef _WIN32

#include "host/password.h"
#include "platform/system/system_testing.h"
#include "tests/password/registry_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The full path is the module's name in the loader, so a module registered under the bare file
// name is a different one.
const std::string systemCpl = SYS_SYSTEM_DIRECTORY "\\PASSWORD.CPL";
const std::string systemMpr = SYS_SYSTEM_DIRECTORY "\\MPR.DLL";

// What the stand-in check provider saw and answers.
struct Check {
    BOOL answer = TRUE;
    int calls = 0;
    HWND owner = nullptr;
    int cursorCount = 0;    // the display count while asking
    // Starts at -1 because 0 is the expected result and has to differ from "was not asked".
    int openKeys = -1;      // registry keys open while asking
    int references = 0;     // references on the system copy while asking
} check;

int CursorCount()
{
    // ShowCursor returns the count after its change, so one step down and one up reads the count
    // and leaves it as it was: from 0 it goes to -1 and back to 0.
    ShowCursor(FALSE);
    return ShowCursor(TRUE);
}

BOOL WINAPI StandInVerify(HWND owner)
{
    ++check.calls;
    check.owner = owner;
    check.cursorCount = CursorCount();
    check.openKeys = sys_OpenRegistryKeys();
    check.references = sys_ModuleReferences(systemCpl.c_str());
    sys_Trace("VerifyScreenSavePwd");
    return check.answer;
}

int plantedCalls = 0;
BOOL WINAPI PlantedVerify(HWND)
{
    // Counts calls through any planted module, whichever export name led here.
    ++plantedCalls;
    return TRUE;
}

struct Change {
    int calls = 0;
    std::string provider;
    HWND owner = nullptr;
    // Nonzero at first, so that the zeros a test expects must have come from the caller.
    DWORD reserved1 = 99, reserved2 = 99;
} change;

DWORD WINAPI StandInChange(LPCSTR provider, HWND owner, DWORD reserved1, DWORD reserved2)
{
    ++change.calls;
    change.provider = provider != nullptr ? provider : "(null)";
    change.owner = owner;
    change.reserved1 = reserved1;
    change.reserved2 = reserved2;
    sys_Trace("PwdChangePasswordA");
    return 0;
}

HWND FakeWindow(std::uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

class Password : public testing::Test {
protected:
    void SetUp() override
    {
        regscript::Begin();
        sys_ResetModules();
        sys_ResetCallCounts();
        sys_SetTrace(&trace);
        check = Check{};
        change = Change{};
        plantedCalls = 0;
        // Read before the hide below, so startCount is baseCount - 1 and a cursor that is shown
        // again is back at baseCount.
        baseCount = CursorCount();
        // As in the saver: the cursor is hidden before any close request.
        startCount = ShowCursor(FALSE);
    }
    void TearDown() override
    {
        // Tests end with the cursor shown or hidden, and the count is shared by the whole process,
        // so it is stepped back to where SetUp found it.
        int now = CursorCount();
        while (now < baseCount) {
            now = ShowCursor(TRUE);
        }
        while (now > baseCount) {
            now = ShowCursor(FALSE);
        }
        // The trace vector is a member of this fixture, so the pointer must be dropped before the
        // fixture is destroyed.
        sys_SetTrace(nullptr);
        sys_SetSystemDirectory(nullptr);
        sys_ResetModules();
        regscript::End();
    }

    // The four bytes are the DWORD 1 in little-endian order. A failed assertion in here leaves
    // this helper but not the test that called it.
    void ProtectionOn() { ASSERT_TRUE(regscript::Set("Control Panel\\desktop", "ScreenSaveUsePassword", REG_DWORD, {1, 0, 0, 0})); }
    void InstallCheck() { sys_RegisterModule(systemCpl.c_str(), {{"VerifyScreenSavePwd", sys_Proc(StandInVerify)}}); }

    std::vector<std::string> trace;
    int baseCount = 0;
    int startCount = 0;
};

TEST_F(Password, AcceptedCheckAsksTheSystemProviderInOrder)
{
    ProtectionOn();
    InstallCheck();
    check.answer = TRUE;
    EXPECT_EQ(VerifyPassword(FakeWindow(0x4242)), 1);

    // The order matters: the registry key is closed before the library is loaded, and the library
    // is freed after the provider has answered.
    const std::vector<std::string> expected = {
        "RegOpenKeyExA Control Panel\\desktop",
        "RegQueryValueExA ScreenSaveUsePassword",
        "RegCloseKey",
        "LoadLibraryA " + systemCpl,
        "GetProcAddress VerifyScreenSavePwd",
        "VerifyScreenSavePwd",
        "FreeLibrary",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.owner, FakeWindow(0x4242));
    EXPECT_EQ(check.cursorCount, startCount + 1);  // shown while the provider asks
    EXPECT_EQ(check.openKeys, 0);
    EXPECT_EQ(check.references, 1);
    EXPECT_EQ(CursorCount(), startCount + 1);  // and stays shown: the saver closes
    // One reference while asking and none afterwards, so the load was balanced by the free.
    EXPECT_EQ(sys_ModuleReferences(systemCpl.c_str()), 0);
    // The pointer keeps the last address found, even though the library has been released by now.
    EXPECT_EQ(verifyPasswordProc, reinterpret_cast<VerifyScreenSavePwdProc>(StandInVerify));
}

TEST_F(Password, RefusedCheckHidesTheCursorAgain)
{
    ProtectionOn();
    InstallCheck();
    check.answer = FALSE;
    EXPECT_EQ(VerifyPassword(FakeWindow(7)), 0);
    // Shown for the question and hidden again after the refusal, because the saver goes on
    // running.
    EXPECT_EQ(check.cursorCount, startCount + 1);
    EXPECT_EQ(CursorCount(), startCount);
    EXPECT_EQ(trace.back(), "FreeLibrary");
    EXPECT_EQ(sys_ModuleReferences(systemCpl.c_str()), 0);

    // Each close request asks again: the setting and the library are read anew.
    check.answer = TRUE;
    EXPECT_EQ(VerifyPassword(FakeWindow(7)), 1);
    EXPECT_EQ(check.calls, 2);
    EXPECT_EQ(sys_GetCallCounts().loadLibrary, 2);
    EXPECT_EQ(sys_GetCallCounts().regOpen, 2);
}

TEST_F(Password, ClosesWithoutAskingWhenItCannot)
{
    // In each row the answer is to close, without the provider being called. The trace shows how
    // far the attempt got: with protection off no library is loaded, and without an entry point
    // the loaded library is still freed.
    const struct {
        const char* what;
        bool protection;
        bool module;
        bool entry;
        std::vector<std::string> calls;  // after the registry's three
    } cases[] = {
        {"protection off", false, true, true, {}},
        {"no provider", true, false, false, {"LoadLibraryA " + systemCpl}},
        {"no entry point", true, true, false,
         {"LoadLibraryA " + systemCpl, "GetProcAddress VerifyScreenSavePwd", "FreeLibrary"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh registry for each row, inside a single test.
        regscript::End();
        regscript::Begin();
        sys_ResetModules();
        trace.clear();
        ASSERT_TRUE(regscript::Set("Control Panel\\desktop", "ScreenSaveUsePassword", REG_DWORD,
                                   {c.protection ? BYTE{1} : BYTE{0}, 0, 0, 0}));
        if (c.module) {
            // The lower-case export must not match, because export names are case-sensitive.
            sys_RegisterModule(systemCpl.c_str(),
                               c.entry ? std::vector<sys_Export>{{"VerifyScreenSavePwd", sys_Proc(StandInVerify)}}
                                       : std::vector<sys_Export>{{"verifyscreensavepwd", sys_Proc(StandInVerify)}});
        }
        int before = CursorCount();
        EXPECT_EQ(VerifyPassword(FakeWindow(1)), 1);
        EXPECT_EQ(CursorCount(), before + 1);  // shown, and it stays shown
        // Undoes the show that this row leaves behind, so the next one starts with a hidden cursor
        // again.
        ShowCursor(FALSE);
        // Stops the test if the trace is shorter, as begin() + 3 would then point past its end.
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(trace.begin() + 3, trace.end()), c.calls);
        EXPECT_EQ(check.calls, 0);
        EXPECT_EQ(sys_ModuleReferences(systemCpl.c_str()), 0);
    }
}

TEST_F(Password, APlantedCopyIsNeverLoaded)
{
    // A bare name would find these first; only the system copy may answer.
    sys_RegisterModule("PASSWORD.CPL", {{"VerifyScreenSavePwd", sys_Proc(PlantedVerify)}});
    sys_RegisterModule("password.cpl", {{"VerifyScreenSavePwd", sys_Proc(PlantedVerify)}});
    // PlantedVerify does not have the signature of a password change. That has no effect as long
    // as it is not called, and any call would show in plantedCalls.
    sys_RegisterModule("MPR.DLL", {{"PwdChangePasswordA", sys_Proc(PlantedVerify)}});
    ProtectionOn();
    EXPECT_EQ(VerifyPassword(FakeWindow(1)), 1);  // no system copy: close
    RequestPasswordChange(FakeWindow(1));
    InstallCheck();
    check.answer = FALSE;
    // With the planted modules still registered, the refusal can only have come from the system
    // copy.
    EXPECT_EQ(VerifyPassword(FakeWindow(1)), 0);
    EXPECT_EQ(plantedCalls, 0);
    EXPECT_EQ(check.calls, 1);
}

TEST_F(Password, TheProviderPathMustFitOrNothingIsLoaded)
{
    ProtectionOn();
    check.answer = FALSE;
    // The 13 is a separator plus the 12 characters of PASSWORD.CPL. With MAX_PATH at 260, a
    // directory of 246 gives 246 + 13 = 259 characters and the terminator fills the last byte; 247
    // gives 260 and leaves no room for it.
    const struct {
        std::string directory;
        bool loads;
    } cases[] = {
        {"C:\\", true},                                   // no second separator
        {"D:\\sys/", true},
        {std::string(MAX_PATH - 1 - 13, 'x'), true},      // exactly fills the buffer
        {std::string(MAX_PATH - 13, 'x'), false},         // one byte too many
        {std::string(MAX_PATH - 1, 'x'), false},          // the directory alone fits
        {std::string(MAX_PATH, 'x'), false},              // not even the directory
        {std::string(5000, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.size());
        sys_SetSystemDirectory(c.directory.c_str());
        // Builds the expected path by the same rule: a separator is added unless the directory
        // already ends in either kind of slash.
        std::string path = c.directory;
        if (path.back() != '\\' && path.back() != '/') {
            path += '\\';
        }
        path += "PASSWORD.CPL";
        sys_ResetModules();
        sys_RegisterModule(path.c_str(), {{"VerifyScreenSavePwd", sys_Proc(StandInVerify)}});
        check.calls = 0;
        // The counter runs on across the rows, so each row compares the difference.
        int loads = sys_GetCallCounts().loadLibrary;
        // The provider refuses here, so 0 proves that it was asked and 1 means the saver closes
        // without asking.
        EXPECT_EQ(VerifyPassword(FakeWindow(1)), c.loads ? 0 : 1);
        EXPECT_EQ(check.calls, c.loads ? 1 : 0);
        EXPECT_EQ(sys_GetCallCounts().loadLibrary - loads, c.loads ? 1 : 0);
        if (!c.loads) {
            // A row that loads nothing leaves the cursor shown, while a refused check has already
            // hidden it again.
            ShowCursor(FALSE);
        }
    }
}

TEST_F(Password, ChangeIsHandedToTheSystemProvider)
{
    sys_RegisterModule(systemMpr.c_str(), {{"PwdChangePasswordA", sys_Proc(StandInChange)}});
    RequestPasswordChange(FakeWindow(0x5678));
    EXPECT_EQ(change.calls, 1);
    EXPECT_EQ(change.provider, "SCRSAVE");
    EXPECT_EQ(change.owner, FakeWindow(0x5678));
    EXPECT_EQ(change.reserved1, 0u);
    EXPECT_EQ(change.reserved2, 0u);
    const std::vector<std::string> expected = {
        "LoadLibraryA " + systemMpr,
        "GetProcAddress PwdChangePasswordA",
        "PwdChangePasswordA",
        "FreeLibrary",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(sys_ModuleReferences(systemMpr.c_str()), 0);
    // As with the check, the address stays in place after the library is freed.
    EXPECT_EQ(changePasswordProc, reinterpret_cast<PwdChangePasswordAProc>(StandInChange));
    // The change reads no setting.
    EXPECT_EQ(sys_GetCallCounts().regOpen, 0);
}

TEST_F(Password, ChangeWithoutProviderOrEntryPointDoesNothing)
{
    RequestPasswordChange(FakeWindow(1));
    // A failed load is followed by no lookup and no FreeLibrary, since there is no handle to
    // release.
    EXPECT_EQ(trace, std::vector<std::string>{"LoadLibraryA " + systemMpr});

    trace.clear();
    // The module is there but offers just the W name, which must not be taken for the A entry
    // point; the library is then freed uncalled.
    sys_RegisterModule(systemMpr.c_str(), {{"PwdChangePasswordW", sys_Proc(StandInChange)}});
    RequestPasswordChange(FakeWindow(1));
    const std::vector<std::string> expected = {
        "LoadLibraryA " + systemMpr,
        "GetProcAddress PwdChangePasswordA",
        "FreeLibrary",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(change.calls, 0);
    EXPECT_EQ(sys_ModuleReferences(systemMpr.c_str()), 0);
}

} // namespace

#endif
