// Child processes of the native display tests (servers, compositors, shell
// commands): started with fork and exec, stopped by their process id, and
// scratch folders under the build tree (JS_SCRATCH, which ctest sets).
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Starts args[0] from PATH with standard input from /dev/null and its
// output to outPath (/dev/null when empty); keepFd stays open in the child.
// The process id, or -1.
inline int SpawnChild(std::vector<std::string> args, const std::string& outPath = "", int keepFd = -1)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd) {
                close(fd);
            }
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = outPath.empty() ? open("/dev/null", O_WRONLY)
                                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0 && out >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// SIGTERM to a child of ours, and waits for it.
inline void StopChild(int pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// Runs a shell command; its exit code.
inline int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a shell command in the background; its process id.
inline int StartShell(const std::string& command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// True once that process has ended (and is reaped).
inline bool ShellDone(int pid)
{
    int status = 0;
    return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid;
}

// A new folder under JS_SCRATCH (else the current folder); empty on failure.
inline std::string ScratchFolder(const std::string& prefix)
{
    const char* base = std::getenv("JS_SCRATCH");
    const std::string root = base && *base ? base : ".";
    RunShell("mkdir -p '" + root + "'");
    std::string pattern = root + "/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One folder for this test executable's run, under JS_SCRATCH, removed when
// the executable ends (by the process that made it, not by a forked child).
inline const std::string& SessionFolder(const std::string& prefix)
{
    struct Folder {
        std::string path;
        pid_t owner = getpid();
        ~Folder()
        {
            if (!path.empty() && getpid() == owner) {
                RunShell("rm -rf '" + path + "'");
            }
        }
    };
    static Folder folder{ScratchFolder(prefix)};
    return folder.path;
}

// The saver the tests run: JS_SAVER, else the program built one folder
// above this test executable.
inline std::string SaverProgram()
{
    if (const char* path = std::getenv("JS_SAVER")) {
        return path;
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string dir = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string("./x");
    return dir.substr(0, dir.rfind('/')) + "/../jitterstrike";
}

#endif
