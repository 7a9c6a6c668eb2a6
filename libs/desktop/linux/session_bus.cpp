/*
 * Opens a session bus connection of the caller's own, not GIO's shared one, so closing it cuts off
 * nobody else. Null means failure or cancellation.
 */
#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::linux {

GDBusConnection* connect_session_bus(GCancellable* cancel) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, nullptr);
  if (address == nullptr) return nullptr;
  // As a message-bus client it gets its unique name here.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, nullptr);
  g_free(address);
  return bus;
}

}  // namespace corvessa::desktop::linux
