#pragma once

#include <gio/gio.h>

#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::testing {

// Holds a name on the session bus of the moment while the object lives, as
// the notification area's watcher or another peer would.
class OwnedBusName {
 public:
  explicit OwnedBusName(const char* name) : bus_(linux::connect_session_bus()) {
    if (bus_ == nullptr) return;
    // Without queueing: a name someone else holds is not ours.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    owned_ = result == 1;
    g_variant_unref(reply);
  }
  ~OwnedBusName() {
    if (bus_ == nullptr) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  OwnedBusName(const OwnedBusName&) = delete;
  OwnedBusName& operator=(const OwnedBusName&) = delete;

  bool owned() const { return owned_; }

 private:
  GDBusConnection* bus_;
  bool owned_ = false;
};

}  // namespace corvessa::desktop::testing
