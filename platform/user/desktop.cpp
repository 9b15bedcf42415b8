// The desktop around the windows: cursor, metrics, the screen-saver flag,
// the message box, stock icons and cursors, and the input-method context.
#include "ws_internal.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <new>

namespace {

int cursorCount = 0;
bool screenSaverRunning = false;
int parameterCalls = 0;

// Our stock icon and cursor: never dereferenced, only told apart from null.
char stockIcon;
char programIcon;
char stockCursor;

// Text from code page 932 (Shift-JIS as Windows has it) to UTF-8. A byte
// that does not decode becomes '?', so a bad string still shows.
std::string FromCodePage932(const char* text)
{
    std::string out;
    if (text == nullptr) {
        return out;
    }
    std::string in(text);
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return in;
    }
    char* source = in.data();
    std::size_t sourceLeft = in.size();
    char buffer[256];
    while (sourceLeft > 0) {
        char* target = buffer;
        std::size_t targetLeft = sizeof buffer;
        const std::size_t result = iconv(converter, &source, &sourceLeft, &target, &targetLeft);
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += '?';
            ++source;
            --sourceLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return out;
}

} // namespace

int ws_CursorDisplayCount()
{
    return cursorCount;
}

bool ws_ScreenSaverRunning()
{
    return screenSaverRunning;
}

int ws_SystemParametersCalls()
{
    return parameterCalls;
}

int WINAPI ShowCursor(BOOL show)
{
    const ws_Backend* backend = ws_CurrentBackend();
    const bool wasShown = cursorCount >= 0;
    cursorCount += show ? 1 : -1;
    const bool shown = cursorCount >= 0;
    if (shown != wasShown) {
        backend->setCursorVisible(shown);
    }
    ws_Trace("cursor %d", cursorCount);
    return cursorCount;
}

BOOL WINAPI GetCursorPos(LPPOINT point)
{
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ws_Backend* backend = ws_CurrentBackend();
    // On failure the point is not written: Windows promises nothing for it.
    if (!backend->getCursorPos(point)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y)
{
    ws_Trace("setcursor %d,%d", x, y);
    return ws_CurrentBackend()->setCursorPos(x, y) ? TRUE : FALSE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR)
{
    return reinterpret_cast<HCURSOR>(&stockCursor);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR)
{
    return reinterpret_cast<HICON>(instance != nullptr ? &programIcon : &stockIcon);
}

int WINAPI GetSystemMetrics(int index)
{
    int width = 0, height = 0;
    switch (index) {
    case SM_CXSCREEN:
        ws_CurrentBackend()->screenSize(&width, &height);
        return width;
    case SM_CYSCREEN:
        ws_CurrentBackend()->screenSize(&width, &height);
        return height;
    default: {
        int value = 0;
        return ws_MonitorMetric(index, &value) ? value : 0;
    }
    }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT)
{
    ++parameterCalls;
    switch (action) {
    case SPI_SETSCREENSAVERRUNNING:
        if (pvParam != nullptr) {
            *static_cast<BOOL*>(pvParam) = screenSaverRunning ? TRUE : FALSE;
        }
        screenSaverRunning = uiParam != 0;
        ws_Trace("screensaverrunning %d", screenSaverRunning ? 1 : 0);
        return TRUE;
    case SPI_GETSCREENSAVERRUNNING:
        if (pvParam == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<BOOL*>(pvParam) = screenSaverRunning ? TRUE : FALSE;
        return TRUE;
    default:
        ws_Trace("systemparameters %#x unsupported", action);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT)
try {
    const std::string textUtf8 = FromCodePage932(text);
    // Windows titles a box without caption "Error".
    const std::string captionUtf8 = caption != nullptr ? FromCodePage932(caption) : std::string("Error");
    ws_Trace("messagebox text=%s caption=%s", textUtf8.c_str(), captionUtf8.c_str());
    return ws_CurrentBackend()->messageBox(owner, textUtf8.c_str(), captionUtf8.c_str());
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

HIMC WINAPI ImmAssociateContext(HWND handle, HIMC context)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return nullptr;
    }
    const HIMC previous = window->inputContext;
    window->inputContext = context;
    return previous;
}
