/*
 * Puts the question to a private bus with and without the watcher's name, and to an address where
 * no bus answers. It uses the call that asks anew, since tray_available would keep its first
 * answer for the rest of the process.
 */
#include "desktop/linux/tray_available.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/testing/owned_bus_name.h"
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

  {
    // The inner scope gives the name up at its end, so the last question finds it gone.
    testing::OwnedBusName watcher("org.kde.StatusNotifierWatcher");
    ASSERT_TRUE(watcher.owned());
    EXPECT_TRUE(ask_bus_for_tray());
  }
  EXPECT_FALSE(ask_bus_for_tray());
}

TEST(TrayAvailable, ABusThatCannotBeAskedCountsAsATray) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because setenv may invalidate the pointer from getenv; an empty optional means the
  // variable was unset and is to be unset again.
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
