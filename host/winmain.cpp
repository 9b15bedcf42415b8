// The entry point: single instance, the window class, the run mode and the
// message loop.
#include "host/winmain.h"

#include "host/command_line.h"
#include "host/monitor_covers.h"
#include "host/password.h"
#include "host/saver_window.h"
#include "scene/state.h"

const char kSaverClass[] = "MERIDOVALE";
const char kSaverTitle[] = "kjhkygk";

namespace {

// Shift-JIS (code page 932): "そんなものないよ!!" and "設定".
const char kConfigureText[] = "\x82\xBB\x82\xF1\x82\xC8\x82\xE0\x82\xCC\x82\xC8\x82\xA2\x82\xE6" "!!";
const char kConfigureCaption[] = "\x90\xDD\x92\xE8";

constexpr WORD kProgramIcon = 2001;

bool RegisterSaverClass(HINSTANCE instance)
{
    WNDCLASSEXA saverClass = {};
    saverClass.cbSize = sizeof(WNDCLASSEXA);
    saverClass.style = 0;
    saverClass.lpfnWndProc = SaverWindowProc;
    saverClass.cbClsExtra = 0;
    saverClass.cbWndExtra = 0;
    saverClass.hInstance = instance;
    saverClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kProgramIcon));
    saverClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    saverClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    saverClass.lpszMenuName = nullptr;
    saverClass.lpszClassName = kSaverClass;
    return RegisterClassExA(&saverClass) != 0;
}

// Runs until the quit message; its wParam is the exit code. A failed
// retrieval (-1) ends the loop as well, rather than spinning on it.
int RunMessageLoop()
{
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

int RunSaver(HINSTANCE instance, int show)
{
    if (platformFamily == 1) {
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
    }
    sceneWidth = GetSystemMetrics(SM_CXSCREEN);
    sceneHeight = GetSystemMetrics(SM_CYSCREEN);
    ShowCursor(FALSE);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, kSaverClass, kSaverTitle,
                                  WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, sceneWidth, sceneHeight, nullptr, nullptr, instance, nullptr);
    int exitCode = 0;
    // Without a window nothing would ever end the loop.
    if (window != nullptr) {
        ShowWindow(window, show);
        UpdateWindow(window);
        CoverOtherMonitors(instance, window);
        exitCode = RunMessageLoop();
        UncoverMonitors();
    }
    ShowCursor(TRUE);
    if (platformFamily == 1) {
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    }
    return exitCode;
}

int RunPreview(HINSTANCE instance, HWND hostWindow, int show)
{
    RECT rect = {};
    // A pane that is not a window could never hold the preview.
    if (!GetWindowRect(hostWindow, &rect)) {
        return 0;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The scene takes the pane's size, so the preview shows the game.
    sceneWidth = width;
    sceneHeight = height;
    HWND window = CreateWindowExA(WS_EX_LEFT, kSaverClass, kSaverTitle,
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, width, height, hostWindow, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 0;
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    return RunMessageLoop();
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int show)
{
    if (FindWindowA(kSaverClass, kSaverTitle) != nullptr) {
        return 0;
    }
    if (!RegisterSaverClass(instance)) {
        return 0;
    }
    HWND hostWindow = nullptr;
    runMode = ParseCommandLine(&hostWindow, tail);
    platformFamily = DetectPlatform();
    switch (runMode) {
    case Saver:
        return RunSaver(instance, show);
    case Preview:
        return RunPreview(instance, hostWindow, show);
    case ChangePassword:
        RequestPasswordChange(hostWindow);
        return 0;
    case Configure:
    default:
        MessageBoxA(nullptr, kConfigureText, kConfigureCaption, MB_OK);
        return 0;
    }
}
