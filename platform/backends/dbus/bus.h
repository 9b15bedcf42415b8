// The session bus as the idle watcher uses it: sd-bus connections of its
// own, waited on beside the stop signal. No session bus: no connection,
// and whatever needs one is simply absent.
#pragma once

#include <systemd/sd-bus.h>

// A new connection to the session bus, or null.
sd_bus* dbus_OpenSession();

// Whether someone owns name on the bus now (no service is started for it).
bool dbus_HasOwner(sd_bus* bus, const char* name);

// Handles what has come in; when nothing had, blocks until more comes,
// extraFd (if not negative) is readable or (with watchStop) the stop signal
// is pending. False: the bus went away.
bool dbus_Wait(sd_bus* bus, int extraFd, bool watchStop);

// A method call that starts no service for its destination.
int dbus_Call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
              sd_bus_message** reply, const char* types, ...);
