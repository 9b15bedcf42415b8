// The X server's own saver timer as an idle source, through the
// MIT-SCREEN-SAVER extension: the watcher registers as the server's
// external saver (so the server does not blank the screen itself, unless
// the watcher stands aside while no saver can start), takes the server's
// timeout (xset s) or sets its own, and is told of the timer's "on" and
// "off" by ScreenSaverNotify. A client's XScreenSaverSuspend keeps the
// timer from firing, so nothing starts then.
// Its own connection: the watcher never opens the window system.
#include "platform/user/idle.h"
#include "platform/user/window_system.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>

namespace {

Display* display = nullptr;
Window root = 0;
int eventBase = 0;
int errorCount = 0;
bool registered = false;
bool timeoutChanged = false;
int ourTimeout = 0;
int savedTimeout = 0, savedInterval = 0, savedBlanking = 0, savedExposures = 0;

int OnError(Display*, XErrorEvent*)
{
    ++errorCount;
    return 0;
}

// The server went away: there is nothing left to restore, and the end of
// the session is no failure.
int OnIOError(Display*)
{
    std::_Exit(0);
}

// The timer's state as the server has it now; events only wake the wait,
// so stale ones (an "on" long over) never start a saver.
bool SaverOn()
{
    XEvent event;
    while (XPending(display) > 0) {
        XNextEvent(display, &event);
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) {
        return false;
    }
    const bool on = XScreenSaverQueryInfo(display, root, info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

// Blocks until the saver's state is `on`, a stop signal (0) or the end of
// the server (the I/O error handler).
int WaitFor(bool on)
{
    for (;;) {
        if (ws_StopPending()) {
            return 0;
        }
        if (SaverOn() == on) {
            return 1;
        }
        // An event read in with the state's reply would not wake the poll.
        if (XEventsQueued(display, QueuedAlready) > 0) {
            continue;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {ws_StopFd(), POLLIN, 0}};
        poll(fds, ws_StopFd() >= 0 ? 2 : 1, -1);
    }
}

void Close();

// The server maps this window when its timer fires instead of blanking:
// one pixel that takes no input, so the desktop stays as it is until the
// saver's own window covers it. False when another client is the server's
// saver already.
bool Register()
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XSync(display, False);
    const int before = errorCount;
    XScreenSaverSetAttributes(display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                              static_cast<Visual*>(CopyFromParent), CWOverrideRedirect, &attributes);
    XSync(display, False);
    registered = errorCount == before;
    return registered;
}

bool Open(int timeoutSeconds)
{
    if (display != nullptr) {
        return true;
    }
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIOError);
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    root = DefaultRootWindow(display);
    timeoutChanged = false;
    // Registered first: of two watchers started together, the one that
    // loses must not have touched the timeout the other one sets.
    if (!Register()) {
        // Another client is the server's saver already: a second watcher,
        // or a saver program of its own. Starting savers beside it could
        // run two at once.
        std::fprintf(stderr, "jitterstrike: another client is the X server's screen saver already\n");
        Close();
        return false;
    }
    XGetScreenSaver(display, &savedTimeout, &savedInterval, &savedBlanking, &savedExposures);
    if (timeoutSeconds > 0 && timeoutSeconds != savedTimeout) {
        XSetScreenSaver(display, timeoutSeconds, savedInterval, savedBlanking, savedExposures);
        timeoutChanged = true;
        ourTimeout = timeoutSeconds;
    }
    if ((timeoutChanged ? timeoutSeconds : savedTimeout) == 0) {
        std::fprintf(stderr, "jitterstrike: the X server's saver timer is off (xset s 0): nothing starts until "
                             "it is set (xset s SECONDS) or --timeout gives one\n");
    }
    XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
    XSync(display, False);
    ws_Trace("idle x11 timeout=%d interval=%d registered=%d", timeoutChanged ? timeoutSeconds : savedTimeout,
             savedInterval, registered ? 1 : 0);
    return true;
}

int WaitIdle()
{
    return display != nullptr ? WaitFor(true) : 0;
}

int WaitActive()
{
    return display != nullptr ? WaitFor(false) : 0;
}

// Active: the server's timer is not on (input came since it fired, or it
// has not fired yet).
int UserActive()
{
    return display != nullptr ? (SaverOn() ? 0 : 1) : -1;
}

// While no saver can be started, the server blanks by itself: it does so
// only while no client is its external saver.
bool StandAside(bool aside)
{
    if (display == nullptr) {
        return false;
    }
    if (aside) {
        if (registered) {
            XScreenSaverUnsetAttributes(display, root);
            XSync(display, False);
            registered = false;
        }
        return true;
    }
    return registered || Register();
}

void Close()
{
    if (display == nullptr) {
        return;
    }
    XScreenSaverSelectInput(display, root, 0);
    if (registered) {
        XScreenSaverUnsetAttributes(display, root);
    }
    if (timeoutChanged) {
        // Only a timeout that is still ours goes back: one that the user
        // set since (xset s) stays, with whatever else they set.
        int timeout = 0, interval = 0, blanking = 0, exposures = 0;
        XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
        if (timeout == ourTimeout) {
            XSetScreenSaver(display, savedTimeout, interval, blanking, exposures);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    display = nullptr;
    registered = false;
    timeoutChanged = false;
}

// The server's idle time starts again, as on input.
void Restart()
{
    if (display != nullptr) {
        XResetScreenSaver(display);
        XFlush(display);
    }
}

} // namespace

const ws_IdleSource ws_x11IdleSource = {"x11", Open, WaitIdle, WaitActive, Close, Restart, UserActive, StandAside};
