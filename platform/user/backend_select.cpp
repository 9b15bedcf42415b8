// Chooses the display backend, connects our GDI to the windows' pixels and
// writes the trace.
#include "ws_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const ws_Backend* current = nullptr;
std::FILE* traceFile = nullptr;
bool traceOpened = false;

// A hidden window has nothing on the screen to draw on: what is drawn into
// it is lost, as on Windows, and it is painted anew when it is shown.
bool WindowPixels(HWND window, gdi_Pixels* out)
{
    const ws_Window* record = ws_Find(window);
    if (record == nullptr || !ws_IsShowing(record) || current->windowPixels == nullptr) {
        return false;
    }
    return current->windowPixels(window, out);
}

void WindowDrawn(HWND window, const RECT* area)
{
    if (ws_Find(window) != nullptr && current->present != nullptr) {
        current->present(window, area);
    }
}

bool LendPixels(HWND window, int width, int height, gdi_Pixels* out, void** token)
{
    return current->lendPixels != nullptr && current->giveBackPixels != nullptr &&
           current->lendPixels(window, width, height, out, token);
}

void GiveBackPixels(void* token)
{
    if (current->giveBackPixels != nullptr) {
        current->giveBackPixels(token);
    }
}

void AwaitPixels(void* token)
{
    if (current->awaitPixels != nullptr) {
        current->awaitPixels(token);
    }
}

bool PresentPixels(void* token, HWND window, int sourceX, int sourceY, const RECT* destination, const RECT* changed,
                   int changedCount)
{
    const ws_Window* record = ws_Find(window);
    return record != nullptr && ws_IsShowing(record) && current->presentPixels != nullptr &&
           current->presentPixels(token, window, sourceX, sourceY, destination, changed, changedCount);
}

bool ExchangePixels(void* token, HWND window, gdi_Pixels* out)
{
    return ws_Find(window) != nullptr && current->exchangePixels != nullptr &&
           current->exchangePixels(token, window, out);
}

const gdi_WindowHooks windowHooks = {WindowPixels, WindowDrawn, LendPixels, GiveBackPixels,
                                     AwaitPixels,  PresentPixels, ExchangePixels};

bool TryOpen(const ws_Backend* backend)
{
    return backend != nullptr && backend->open != nullptr && backend->open();
}

// The backend JITTERSTRIKE_BACKEND names, or null when it names none built
// here (then the choice is automatic).
const ws_Backend* Wanted(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "headless") == 0) {
        return &ws_headlessBackend;
    }
#ifdef JS_HAVE_X11
    if (std::strcmp(name, "x11") == 0) {
        return &ws_x11Backend;
    }
#endif
#ifdef JS_HAVE_WAYLAND
    if (std::strcmp(name, "wayland") == 0) {
        return &ws_waylandBackend;
    }
#endif
    return nullptr;
}

} // namespace

const ws_Backend* ws_CurrentBackend()
{
    if (current != nullptr) {
        return current;
    }
    const ws_Backend* chosen = nullptr;
    const ws_Backend* wanted = Wanted(std::getenv("JITTERSTRIKE_BACKEND"));
    if (wanted != nullptr) {
        // The setting decides; only the headless backend stands in for one
        // that cannot open.
        if (TryOpen(wanted)) {
            chosen = wanted;
        }
    } else {
#ifdef JS_HAVE_WAYLAND
        // A Wayland session names its compositor; without the name the
        // client library would try a default socket of its own choosing.
        const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        const char* waylandSocket = std::getenv("WAYLAND_SOCKET");
        const bool named = (waylandDisplay != nullptr && *waylandDisplay != '\0') ||
                           (waylandSocket != nullptr && *waylandSocket != '\0');
        if (named && TryOpen(&ws_waylandBackend)) {
            chosen = &ws_waylandBackend;
        }
#endif
#ifdef JS_HAVE_X11
        if (chosen == nullptr && TryOpen(&ws_x11Backend)) {
            chosen = &ws_x11Backend;
        }
#endif
    }
    if (chosen == nullptr && TryOpen(&ws_headlessBackend)) {
        chosen = &ws_headlessBackend;
    }
    // The headless backend always opens; without it nothing could run.
    current = chosen != nullptr ? chosen : &ws_headlessBackend;
    gdi_SetWindowHooks(&windowHooks);
    ws_Trace("backend %s", current->name);
    return current;
}

bool ws_Seen(const ws_Window* window)
{
    const ws_Backend* backend = ws_CurrentBackend();
    return backend->windowSeen == nullptr || backend->windowSeen(window->handle);
}

std::uint64_t ws_Now()
{
    return ws_CurrentBackend()->now();
}

void ws_NoteFrameTick()
{
    static std::FILE* file = nullptr;
    static bool opened = false;
    static int unflushed = 0;
    if (!opened) {
        opened = true;
        const char* path = std::getenv("JITTERSTRIKE_FRAME_TIMES");
        if (path != nullptr && *path != '\0') {
            file = std::fopen(path, "w");
        }
    }
    if (file == nullptr) {
        return;
    }
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000);
    // About once a second, so a reader follows the run as it goes.
    if (++unflushed >= 30) {
        unflushed = 0;
        std::fflush(file);
    }
}

void ws_Trace(const char* format, ...)
{
    if (!traceOpened) {
        traceOpened = true;
        const char* path = std::getenv("JITTERSTRIKE_TRACE");
        if (path != nullptr && *path != '\0') {
            traceFile = std::fopen(path, "a");
        }
    }
    if (traceFile == nullptr) {
        return;
    }
    const unsigned long long now = current != nullptr ? static_cast<unsigned long long>(current->now()) : 0ULL;
    std::fprintf(traceFile, "%llu ", now);
    va_list args;
    va_start(args, format);
    std::vfprintf(traceFile, format, args);
    va_end(args);
    std::fputc('\n', traceFile);
    std::fflush(traceFile);
}
