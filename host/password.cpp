#include "host/password.h"

#include <cstring>

VerifyScreenSavePwdProc verifyPasswordProc = nullptr;
PwdChangePasswordAProc changePasswordProc = nullptr;

namespace {

// The providers come from the system directory only. A bare name is found
// beside the program or in the current directory first, where anyone can
// put a PASSWORD.CPL that answers yes.
HMODULE LoadSystemLibrary(const char* name)
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    // 0 is failure; a length that does not fit is the size it would need.
    if (length == 0 || length >= sizeof path) {
        return nullptr;
    }
    bool separated = path[length - 1] == '\\' || path[length - 1] == '/';
    std::size_t nameLength = std::strlen(name);
    std::size_t total = length + (separated ? 0 : 1) + nameLength + 1;
    if (total > sizeof path) {
        return nullptr;
    }
    if (!separated) {
        path[length++] = '\\';
    }
    std::memcpy(path + length, name, nameLength + 1);
    return LoadLibraryA(path);
}

// GetProcAddress gives a generic pointer; going through void (*)() keeps
// the compiler's function-cast check quiet about the real signature.
template <typename Proc>
Proc ProcAs(FARPROC proc)
{
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

int IsPasswordEnabled()
{
    DWORD size = 4;
    HKEY key = nullptr;
    // Only the right to query: a key we may read but not write must still
    // count, or a locked-down setting would switch protection off.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\desktop", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS) {
        return 0;
    }
    // A shorter value fills only the low bytes; the rest stay 0.
    DWORD value = 0;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type,
                                      reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && value != 0 ? 1 : 0;
}

int VerifyPassword(HWND window)
{
    ShowCursor(TRUE);
    if (IsPasswordEnabled() == 0) {
        return 1;
    }
    HMODULE library = LoadSystemLibrary("PASSWORD.CPL");
    if (library == nullptr) {
        return 1;
    }
    verifyPasswordProc = ProcAs<VerifyScreenSavePwdProc>(GetProcAddress(library, "VerifyScreenSavePwd"));
    if (verifyPasswordProc == nullptr) {
        FreeLibrary(library);
        return 1;
    }
    BOOL result = verifyPasswordProc(window);
    if (result == 0) {
        // The saver goes on, so the cursor goes away again.
        ShowCursor(FALSE);
    }
    FreeLibrary(library);
    return result;
}

void RequestPasswordChange(HWND ownerWindow)
{
    HMODULE library = LoadSystemLibrary("MPR.DLL");
    if (library == nullptr) {
        return;
    }
    changePasswordProc = ProcAs<PwdChangePasswordAProc>(GetProcAddress(library, "PwdChangePasswordA"));
    if (changePasswordProc != nullptr) {
        changePasswordProc("SCRSAVE", ownerWindow, 0, 0);
    }
    FreeLibrary(library);
}
