/*
 * Opens a private D-Bus session connection, makes blocking calls on it, and closes it when its
 * `SessionBus` is dropped. SessionBus::open() wraps what connect_session_bus() returns. GLib
 * errors are not collected, so a failure shows only as null or nullopt.
 */
#include "service/signin/session_bus.h"

#include <utility>

namespace corvessa::service::signin {

GDBusConnection* connect_session_bus(GCancellable* cancel) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, nullptr);
  if (address == nullptr) return nullptr;
  // MESSAGE_BUS_CONNECTION has GLib say Hello to the bus and get a unique name, which a bus
  // requires before it routes calls.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, nullptr);
  g_free(address);
  return bus;
}

std::optional<SessionBus> SessionBus::open() {
  GDBusConnection* connection = connect_session_bus();
  if (connection == nullptr) return std::nullopt;
  return SessionBus(connection);
}

// Leaves the source null, so that its destructor does not close the connection a second time.
SessionBus::SessionBus(SessionBus&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

SessionBus::~SessionBus() {
  if (connection_ == nullptr) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

VariantPtr SessionBus::call(const char* destination, const char* path, const char* interface,
                            const char* method, GVariant* parameters, const char* reply_type,
                            int timeout_ms) const {
  // A floating `parameters` is consumed by this call, so the caller must not unref it. A null
  // `reply_type` accepts a reply of any type.
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                  reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
  return VariantPtr(reply);
}

}  // namespace corvessa::service::signin
