// The headless backend's windows, the foreign windows of the fake screen,
// and the shared folder through which processes see each other's windows
// and hold the saver claim.
#include "platform/user/window_system.h"
#include "platform/backends/headless/internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>

namespace {

// Native ids of the backend's own windows: their low 16 bits are 0, which
// no handle of ours has.
constexpr std::uint32_t kRootNative = 0x00010000;
constexpr std::uint32_t kFirstHostNative = 0x00020000;

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Only one process may run a saver over one shared folder, as on one
// display; the lock goes with the process, however it ends.
bool TakeSaverClaim()
{
    if (headless_g.sharedDir.empty()) {
        return true;
    }
    if (headless_g.claimHolders > 0) {
        ++headless_g.claimHolders;
        return true;
    }
    const std::string path = headless_g.sharedDir + "/saver.claim";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true; // a folder we cannot write to holds no claim either
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    headless_g.claimFd = fd;
    headless_g.claimHolders = 1;
    return true;
}

void DropSaverClaim()
{
    if (headless_g.claimHolders > 0 && --headless_g.claimHolders == 0 && headless_g.claimFd >= 0) {
        close(headless_g.claimFd);
        headless_g.claimFd = -1;
    }
}

} // namespace

void headless_Unshare(headless_Window& window)
{
    if (!window.sharedFile.empty()) {
        unlink(window.sharedFile.c_str());
        window.sharedFile.clear();
    }
}

bool HeadlessCreateWindow(HWND window, HWND parent, std::uintptr_t parentNative, int x, int y, int width, int height,
                  bool topmost, const char* title)
{
    const bool saver = topmost && parent == nullptr && parentNative == 0;
    if (saver && !TakeSaverClaim()) {
        return false;
    }
    headless_Window made = {};
    made.title = title ? title : "";
    made.parent = parent;
    made.parentNative = static_cast<std::uint32_t>(parentNative);
    made.x = x;
    made.y = y;
    made.width = std::max(width, 0);
    made.height = std::max(height, 0);
    made.topmost = topmost;
    made.claims = saver;
    made.order = headless_g.nextOrder++;
    // Without memory for the pixels the window cannot be made, as on Windows.
    try {
        made.pixels.assign(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height), 0);
        headless_g.windows[window] = std::move(made);
    } catch (const std::bad_alloc&) {
        if (saver) {
            DropSaverClaim();
        }
        return false;
    }
    return true;
}

void HeadlessDestroyWindow(HWND window)
{
    auto it = headless_g.windows.find(window);
    if (it != headless_g.windows.end()) {
        headless_Unshare(it->second);
        if (it->second.claims) {
            DropSaverClaim();
        }
        headless_g.windows.erase(it);
    }
}

void HeadlessShowWindow(HWND window, bool visible)
{
    auto it = headless_g.windows.find(window);
    if (it != headless_g.windows.end()) {
        it->second.visible = visible;
    }
}

void HeadlessResizeWindow(HWND window, int width, int height)
{
    auto it = headless_g.windows.find(window);
    if (it == headless_g.windows.end()) {
        return;
    }
    headless_Window& record = it->second;
    record.width = std::max(width, 0);
    record.height = std::max(height, 0);
    try {
        record.pixels.assign(static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height), 0);
    } catch (const std::bad_alloc&) {
        // No memory for the new size: the window has no pixels to draw into.
        record.pixels = headless_PixelBuffer();
        record.width = 0;
        record.height = 0;
    }
}

bool HeadlessNativeWindowRect(std::uintptr_t native, RECT* rect)
{
    auto it = headless_g.natives.find(static_cast<std::uint32_t>(native));
    if (it == headless_g.natives.end() || it->second.gone) {
        return false;
    }
    *rect = it->second.rect;
    return true;
}

std::uintptr_t HeadlessFindForeignTopLevel(const char* className, const char* title)
{
    if (headless_g.sharedDir.empty()) {
        return 0;
    }
    DIR* dir = opendir(headless_g.sharedDir.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::uintptr_t found = 0;
    const long self = static_cast<long>(getpid());
    while (dirent* entry = readdir(dir)) {
        // Entries are named PID-WINDOW, the window in hex.
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(entry->d_name, &end, 10);
        bool named = end != entry->d_name && errno == 0 && pid > 0 && pid <= INT_MAX && *end == '-';
        unsigned long window = 0;
        if (named) {
            const char* hex = end + 1;
            window = std::strtoul(hex, &end, 16);
            named = end != hex && errno == 0;
        }
        if (!named || pid == self || kill(static_cast<pid_t>(pid), 0) != 0) {
            continue;
        }
        const std::string path = headless_g.sharedDir + "/" + entry->d_name;
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        char lines[2][256] = {{0}, {0}};
        for (auto& line : lines) {
            if (std::fgets(line, sizeof line, file) != nullptr) {
                line[std::strcspn(line, "\n")] = '\0';
            }
        }
        std::fclose(file);
        if (SameText(lines[0], className) && std::strcmp(lines[1], title) == 0) {
            found = static_cast<std::uintptr_t>(window != 0 ? window : 1);
            break;
        }
    }
    closedir(dir);
    return found;
}

void HeadlessWindowClass(HWND window, const char* className)
{
    auto it = headless_g.windows.find(window);
    if (headless_g.sharedDir.empty() || it == headless_g.windows.end() || it->second.parent != nullptr || it->second.parentNative != 0) {
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/%ld-%lx", static_cast<long>(getpid()),
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window)));
    const std::string path = headless_g.sharedDir + name;
    // Written under another name first, so a reader never sees half a file.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%s\n%s\n", className, it->second.title.c_str());
    std::fclose(file);
    it->second.sharedFile = path;
    (void)rename(partial.c_str(), path.c_str());
}

// A native window in the fake screen at its top left, as a window
// manager would place it; the script's closehost is its close button.
std::uintptr_t HeadlessCreateHostWindow(int width, int height, const char*)
{
    if (width <= 0 || height <= 0 || headless_g.hosts.size() >= 0x7F00) {
        return 0;
    }
    const std::uint32_t id = kFirstHostNative + static_cast<std::uint32_t>(headless_g.hosts.size()) * 0x10000u;
    headless_AddNative(id, RECT{0, 0, width, height});
    headless_g.hosts.push_back(id);
    ws_Trace("host window %#lx %dx%d", static_cast<unsigned long>(id), width, height);
    return id;
}

// The fake screen as a window, made when first asked for.
std::uintptr_t HeadlessRootWindow()
{
    if (headless_g.natives.find(kRootNative) == headless_g.natives.end()) {
        headless_AddNative(kRootNative, RECT{0, 0, headless_g.screenWidth, headless_g.screenHeight});
    }
    return kRootNative;
}

void headless_AddNative(std::uint32_t id, RECT rect)
{
    headless_g.natives[id] = headless_Native{rect, false};
}
