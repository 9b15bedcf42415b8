// jitterstrike --idle: a watcher that stays in the background of a
// session and starts the full saver (/s, a process of its own) whenever
// the display server reports the session idle, one at a time.
#pragma once

#include "platform/user/idle.h"

#include <string>
#include <vector>

// The idle source for this session, opened: the one JITTERSTRIKE_BACKEND
// names when it is set, else the first built in that opens. Null: none.
const ws_IdleSource* lx_OpenIdleSource(int timeoutSeconds);

// What holds the saver off in this session, opened; null: nothing can.
const ws_IdleInhibitor* lx_OpenIdleInhibitor();

// Runs the watcher on an opened source until a stop signal or the server
// going away, then closes the source and the inhibitor; returns the exit
// code (0). Each time the session goes idle, unless the inhibitor holds it
// off, it starts program with these arguments (argv[0] first) and waits
// for it; a stop while it runs leaves it running, to close on input as
// usual. After an inhibition the idle time counts from its end.
int lx_RunIdleWatcher(const ws_IdleSource& source, const std::string& program, const std::vector<std::string>& argv,
                      const ws_IdleInhibitor* inhibitor = nullptr);
