// What tells a watcher that the session went idle: one small table per
// backend that has an idle notion of its own.
#pragma once

struct ws_IdleSource {
    const char* name;
    // timeoutSeconds 0: the server's own (X11: xset s). False: none here.
    bool (*open)(int timeoutSeconds);
    // Blocks until the session goes idle (1), or a stop signal or the
    // server going away ends the wait (0). A saver that a suspend
    // (XScreenSaverSuspend) forbids never reports idle.
    int (*waitIdle)();
    // Blocks until there is input again (1) or stop/gone (0).
    int (*waitActive)();
    // Restores whatever open changed (X11: the server's saver settings).
    void (*close)();
    // The rest may be null. After idleness was reported and no saver
    // started (an inhibition held it off): the idle time counts again from
    // now, input or not.
    void (*restart)();
    // Whether the user is active now (1) or idle (0) as the server tells
    // it, without waiting; -1 when it cannot tell.
    int (*userActive)();
    // aside: the server's own blanking works again while the watcher cannot
    // start a saver (X11: no longer its external saver). !aside: taken back;
    // false when another client took it meanwhile.
    bool (*standAside)(bool aside);
};
extern const ws_IdleSource ws_x11IdleSource;      // X11: MIT-SCREEN-SAVER
extern const ws_IdleSource ws_waylandIdleSource;  // Wayland: ext-idle-notify or KDE idle
extern const ws_IdleSource ws_gnomeIdleSource;    // mutter's IdleMonitor on the session bus

// What holds a saver off while the session is idle: applications (video
// players, browsers) that ask for it over the session bus.
struct ws_IdleInhibitor {
    const char* name;
    // False: none here (no session bus).
    bool (*open)();
    // Whether anything holds the saver off now; asked when the session
    // goes idle.
    bool (*inhibited)();
    // Blocks until nothing does (1), or a stop signal ends the wait (0).
    int (*waitUninhibited)();
    void (*close)();
};
extern const ws_IdleInhibitor ws_sessionBusInhibitor;

// The watcher that uses them: platform/entry/idle_watcher.h.
