// The stand-in password check. Each load and each call appends a line to
// the file named by JS_PASSWORD_LOG:
//   attach <module path>
//   verify <module path> owner=<decimal> window=<0|1> class=<name> cursor=<display count> pos=<x>,<y> answer=<n>
// The answer is read at each call from the file named by JS_PASSWORD_ANSWER
// (its first number), 1 when there is none.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HMODULE self = nullptr;

std::string ModulePath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    return path;
}

void Log(const std::string& line)
{
    const char* file = std::getenv("JS_PASSWORD_LOG");
    if (file == nullptr || *file == '\0') {
        return;
    }
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

BOOL Answer()
{
    const char* file = std::getenv("JS_PASSWORD_ANSWER");
    int answer = 1;
    if (file != nullptr && *file != '\0') {
        if (FILE* f = std::fopen(file, "r")) {
            if (std::fscanf(f, "%d", &answer) != 1) {
                answer = 1;
            }
            std::fclose(f);
        }
    }
    return answer;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        Log("attach " + ModulePath());
    }
    return TRUE;
}

extern "C" BOOL WINAPI VerifyScreenSavePwd(HWND owner)
{
    // The display count without changing it: one step down and back up.
    ShowCursor(FALSE);
    int cursor = ShowCursor(TRUE);
    POINT pos{};
    GetCursorPos(&pos);
    char className[64] = {};
    GetClassNameA(owner, className, sizeof className);
    BOOL answer = Answer();
    char line[512];
    std::snprintf(line, sizeof line, "verify %s owner=%llu window=%d class=%s cursor=%d pos=%ld,%ld answer=%d",
                  ModulePath().c_str(), static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(owner)),
                  IsWindow(owner) ? 1 : 0, className, cursor, pos.x, pos.y, answer);
    Log(line);
    return answer;
}
