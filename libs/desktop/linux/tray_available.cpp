/*
 * Asks the bus daemon whether the watcher's name has an owner, over a connection opened for that
 * one question and closed after it.
 */
#include "desktop/linux/tray_available.h"

#include <gio/gio.h>

#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::linux {

bool ask_bus_for_tray() {
  GDBusConnection* bus = connect_session_bus();
  if (bus == nullptr) return true;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // Stays true when the call fails or takes over two seconds: doubt counts as a tray.
  bool available = true;
  if (reply != nullptr) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    available = owned != FALSE;
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return available;
}

bool tray_available() {
  // Initialised once, even with several threads calling; a later watcher goes unnoticed.
  static const bool available = ask_bus_for_tray();
  return available;
}

}  // namespace corvessa::desktop::linux
