// Signs of life for the idle watcher that started this saver: a byte down
// the pipe it handed over, at most every half second, from the message
// loop. A saver stuck anywhere (a frame that never returns, a stopped
// process) stops sending them.
#include "platform/user/window_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t kSpacingMs = 500;

bool looked = false;
int aliveFd = -1;
std::uint64_t lastSent = 0;

std::uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// The watcher's pipe, when the variable names one that is ours to write:
// the write end of a pipe, nothing else a stray variable could name.
int TakeFd()
{
    const char* value = std::getenv(ws_kAliveVariable);
    if (value == nullptr || *value == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    unsetenv(ws_kAliveVariable);
    struct stat info{};
    if (*end != '\0' || fd < 3 || fd > 65535 || fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode) ||
        (fcntl(static_cast<int>(fd), F_GETFL) & O_ACCMODE) != O_WRONLY) {
        return -1;
    }
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    fcntl(static_cast<int>(fd), F_SETFL, fcntl(static_cast<int>(fd), F_GETFL) | O_NONBLOCK);
    return static_cast<int>(fd);
}

} // namespace

void ws_NoteAlive()
{
    if (!looked) {
        looked = true;
        aliveFd = TakeFd();
    }
    if (aliveFd < 0) {
        return;
    }
    const std::uint64_t now = NowMs();
    if (lastSent != 0 && now - lastSent < kSpacingMs) {
        return;
    }
    lastSent = now;
    const char byte = 1;
    if (write(aliveFd, &byte, 1) < 0 && errno != EAGAIN) {
        // The watcher is gone: nobody listens any more.
        close(aliveFd);
        aliveFd = -1;
    }
}
