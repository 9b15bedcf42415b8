// Chooses the display backend, connects our GDI to the windows' pixels and
// writes the trace.
#include "ws_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

bool ConvertsPixels(void* token)
{
    return current->convertsPixels != nullptr && current->convertsPixels(token);
}

const gdi_WindowHooks windowHooks = {WindowPixels,  WindowDrawn,    LendPixels,    GiveBackPixels,
                                     AwaitPixels,   PresentPixels, ExchangePixels, ConvertsPixels};

bool TryOpen(const ws_Backend* backend)
{
    return backend != nullptr && backend->open != nullptr && backend->open();
}

std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Opens one display backend by name; when it cannot start, says why in a
// few words for the line the user gets.
bool OpenNamed(const std::string& name, const ws_Backend** chosen, std::string* why)
{
    if (name == "headless") {
        *chosen = &ws_headlessBackend;
        return TryOpen(*chosen);
    }
    if (name == "x11") {
#ifdef JS_HAVE_X11
        if (TryOpen(&ws_x11Backend)) {
            *chosen = &ws_x11Backend;
            return true;
        }
        const std::string display = Setting("DISPLAY");
        *why = display.empty() ? "x11: DISPLAY is not set" : "x11: cannot open display \"" + display + "\"";
#else
        *why = "x11: not in this build";
#endif
        return false;
    }
    if (name == "wayland") {
#ifdef JS_HAVE_WAYLAND
        // The client library finds a socket by name only in the runtime
        // folder, and says so in a line of its own when there is none.
        const std::string named = Setting("WAYLAND_DISPLAY");
        if (Setting("WAYLAND_SOCKET").empty() && (named.empty() || named[0] != '/') &&
            Setting("XDG_RUNTIME_DIR").empty()) {
            *why = "wayland: XDG_RUNTIME_DIR is not set";
            return false;
        }
        if (TryOpen(&ws_waylandBackend)) {
            *chosen = &ws_waylandBackend;
            return true;
        }
        std::string display = Setting("WAYLAND_DISPLAY");
        if (display.empty()) {
            display = Setting("WAYLAND_SOCKET");
        }
        *why = display.empty() ? "wayland: no compositor answers on the default socket"
                               : "wayland: no compositor answers at \"" + display + "\"";
#else
        *why = "wayland: not in this build";
#endif
        return false;
    }
    *why = "JITTERSTRIKE_BACKEND=" + name + " names no backend: headless, x11 or wayland";
    return false;
}

// The backend JITTERSTRIKE_BACKEND names; without it a Wayland compositor
// when the session names one, then an X display. The headless backend only
// when asked for: a saver that plays silently where nobody sees it would
// hide a session it cannot reach.
const ws_Backend* Choose(std::string* whyNot)
{
    const ws_Backend* chosen = nullptr;
    const std::string wanted = Setting("JITTERSTRIKE_BACKEND");
    if (!wanted.empty()) {
        if (OpenNamed(wanted, &chosen, whyNot)) {
            return chosen;
        }
        return nullptr;
    }
    std::string tried;
    // A Wayland session names its compositor; without the name the client
    // library would try a default socket of its own choosing.
    if (Setting("WAYLAND_DISPLAY").empty() && Setting("WAYLAND_SOCKET").empty()) {
        tried = "wayland: WAYLAND_DISPLAY is not set";
    } else if (OpenNamed("wayland", &chosen, &tried)) {
        return chosen;
    }
    std::string why;
    if (OpenNamed("x11", &chosen, &why)) {
        return chosen;
    }
    *whyNot = tried + "; " + why;
    return nullptr;
}

} // namespace

const ws_Backend* ws_CurrentBackend()
{
    if (current != nullptr) {
        return current;
    }
    std::string whyNot;
    current = Choose(&whyNot);
    if (current == nullptr) {
        // Nowhere to show anything: an environment the program cannot run
        // in. One line says what was tried, and no part of the program runs.
        const bool unknownName = whyNot.find("names no backend") != std::string::npos;
        std::fprintf(stderr, "jitterstrike: no display to run on: %s%s\n", whyNot.c_str(),
                     unknownName ? "" : " (JITTERSTRIKE_BACKEND=headless runs without one)");
        std::exit(1);
    }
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
