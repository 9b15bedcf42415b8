// jitterstrike --idle: a watcher that stays in the background of a
// session and starts the full saver (/s, a process of its own) whenever
// the display server reports the session idle, one at a time.
#pragma once

#include "platform/user/idle.h"

#include <functional>
#include <string>
#include <vector>

// The idle source for this session, opened: the one JITTERSTRIKE_BACKEND
// names when it is set, else the first built in that opens. Null: none.
const ws_IdleSource* lx_OpenIdleSource(int timeoutSeconds);

// What holds the saver off in this session, opened; null: nothing can.
const ws_IdleInhibitor* lx_OpenIdleInhibitor();

// Runs the watcher on an opened source until a stop signal or the server
// going away, then closes the source and the inhibitor; returns the exit
// code (0, or 1 when another client took the server's saver from it). Each
// time the session goes idle, unless the inhibitor holds it off, it starts
// program (asked for anew at each start) with these arguments (argv[0]
// first) and waits for it; a stop while it runs leaves it running, to close
// on input as usual. After an inhibition the idle time counts from its end.
// A saver that cannot be started is told on standard error, and the
// server's own blanking works until one starts; one that gives no sign of
// life while the user is active is ended (SIGTERM, then SIGKILL).
int lx_RunIdleWatcher(const ws_IdleSource& source, const std::function<std::string()>& program,
                      const std::vector<std::string>& argv, const ws_IdleInhibitor* inhibitor = nullptr);
int lx_RunIdleWatcher(const ws_IdleSource& source, const std::string& program, const std::vector<std::string>& argv,
                      const ws_IdleInhibitor* inhibitor = nullptr);

// Tests only: how long a saver may stay silent while the user is active
// (4000 ms), and how long SIGTERM is given before SIGKILL (2000 ms).
void lx_SetHangLimits(int silentMs, int termMs);
