#pragma once

#include <gio/gio.h>

namespace corvessa::desktop::linux {

// A connection of its own to the session bus of the moment, rather than the
// process's shared one, which keeps the bus it first found; null when there is
// none. The caller closes and unrefs it.
GDBusConnection* connect_session_bus(GCancellable* cancel = nullptr);

}  // namespace corvessa::desktop::linux
