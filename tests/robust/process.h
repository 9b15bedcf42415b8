// Runs the real jitterstrike binary of this build tree as a child process
// on the headless backend, with settings of its own and a wall-clock limit
// after which it is killed (by its process id) and counted as hung.
#pragma once
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace robust {

inline std::string ProgramPath()
{
    return SaverProgram();
}

inline std::string ScratchDir()
{
    return SessionFolder("robust-");
}

using Settings = std::map<std::string, std::string>;

struct Child {
    pid_t pid = -1;
    std::string trace;
    std::string output; // where standard output and error went, when captured
    std::string errors;
    std::chrono::steady_clock::time_point started;
};

struct Outcome {
    bool hung = false;
    bool signalled = false;
    int exitCode = -1;
    double seconds = 0;
    std::vector<std::string> trace;
    std::string out, err; // standard output and error, when captured

    int Count(const std::string& what) const
    {
        int n = 0;
        for (const std::string& line : trace) n += line.find(what) != std::string::npos;
        return n;
    }
    bool Has(const std::string& what) const { return Count(what) > 0; }
    std::string Dump() const
    {
        std::string all;
        for (std::size_t i = 0; i < trace.size() && i < 40; ++i) all += trace[i] + "\n";
        return all;
    }
};

// How the child starts, beyond its arguments and settings.
struct Launch {
    std::string program;            // another path to the program (empty: ProgramPath())
    bool stopSignalWaiting = false; // SIGTERM arrives before any code of the program runs
    rlim_t addressSpace = 0;        // a limit on the address space in bytes (0: none)
    bool captureOutput = false;     // standard output and error into Outcome::out and ::err
    std::vector<std::string> unset; // variables of the environment the child does not get
};

// Starts the program with these arguments (after its name) and settings;
// the environment's own JITTERSTRIKE_ settings are left out.
inline Child Spawn(const std::vector<std::string>& arguments, Settings settings, const Launch& launch = {})
{
    static int counter = 0;
    Child child;
    child.trace = ScratchDir() + "/trace-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::remove(child.trace.c_str());
    if (std::find(launch.unset.begin(), launch.unset.end(), "JITTERSTRIKE_BACKEND") == launch.unset.end()) {
        settings.emplace("JITTERSTRIKE_BACKEND", "headless");
    }
    settings["JITTERSTRIKE_TRACE"] = child.trace;
    settings.emplace("JITTERSTRIKE_HEADLESS_END", "20000");
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool dropped = name.compare(0, 13, "JITTERSTRIKE_") == 0 || settings.count(name) != 0 ||
                             std::find(launch.unset.begin(), launch.unset.end(), name) != launch.unset.end();
        if (!dropped) env.push_back(text);
    }
    for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
    const std::string program = launch.program.empty() ? ProgramPath() : launch.program;
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    child.started = std::chrono::steady_clock::now();
    if (launch.captureOutput) {
        child.output = child.trace + ".out";
        child.errors = child.trace + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, child.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, child.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            child.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    if (launch.stopSignalWaiting || launch.addressSpace != 0) {
        // Only async-signal-safe calls between fork and exec. A blocked
        // signal stays pending through exec, so the program meets it at
        // once, before its own first instruction could have run.
        child.pid = fork();
        if (child.pid == 0) {
            if (launch.addressSpace != 0) {
                const rlimit limit = {launch.addressSpace, launch.addressSpace};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (launch.stopSignalWaiting) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGTERM);
                sigprocmask(SIG_BLOCK, &set, nullptr);
                raise(SIGTERM);
            }
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return child;
    }
    if (posix_spawn(&child.pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        child.pid = -1;
    }
    return child;
}

// Waits for the child at most `limit` seconds of wall-clock time.
inline Outcome Reap(const Child& child, double limit = 20.0)
{
    Outcome outcome;
    if (child.pid <= 0) {
        return outcome;
    }
    int status = 0;
    const auto deadline = child.started + std::chrono::duration<double>(limit);
    pid_t done = 0;
    while ((done = waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
        outcome.hung = true;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - child.started).count();
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    }
    outcome.signalled = WIFSIGNALED(status);
    std::ifstream in(child.trace);
    for (std::string line; std::getline(in, line);) outcome.trace.push_back(line);
    std::remove(child.trace.c_str());
    for (auto [path, text] : {std::pair{&child.output, &outcome.out}, std::pair{&child.errors, &outcome.err}}) {
        if (path->empty()) continue;
        std::ifstream captured(*path);
        text->assign(std::istreambuf_iterator<char>(captured), std::istreambuf_iterator<char>());
        std::remove(path->c_str());
    }
    return outcome;
}

inline Outcome Run(const std::vector<std::string>& arguments, const Settings& settings = {}, double limit = 20.0)
{
    return Reap(Spawn(arguments, settings), limit);
}

} // namespace robust

#endif
