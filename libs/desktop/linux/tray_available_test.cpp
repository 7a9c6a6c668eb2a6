#include "desktop/linux/tray_available.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/testing/temp_dir.h"
#include "service/testing/private_bus.h"

namespace corvessa::desktop::linux {
namespace {

TEST(TrayAvailable, AWatcherOnTheBusMeansANotificationArea) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  if (!bus) GTEST_SKIP() << "no dbus-daemon";
  EXPECT_FALSE(ask_bus_for_tray());

  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* watcher = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  ASSERT_NE(watcher, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);

  EXPECT_TRUE(ask_bus_for_tray());
  g_dbus_connection_close_sync(watcher, nullptr, nullptr);
  g_object_unref(watcher);
}

TEST(TrayAvailable, ABusThatCannotBeAskedCountsAsATray) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvessa-bus", 1);
  EXPECT_TRUE(ask_bus_for_tray());
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace corvessa::desktop::linux
