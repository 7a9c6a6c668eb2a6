#include "desktop/linux/color_scheme.h"

#include <gio/gio.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "desktop/bridge/spawn.h"
#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::linux {
namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr auto kPollInterval = std::chrono::seconds(30);
// The portal's answer sits in a variant of its own, which some versions
// wrap once more; deeper values are no answer of a portal.
constexpr int kDeepestAnswer = 3;

std::optional<std::uint64_t> unsigned_number(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) return g_variant_get_byte(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) return g_variant_get_uint64(value);
  return std::nullopt;
}

// The number inside the reply "(v)", unwrapping nested variants.
std::optional<std::uint64_t> answer_of(GVariant* reply) {
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  GVariant* value = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  std::optional<std::uint64_t> number;
  for (int level = 1; level <= kDeepestAnswer; ++level) {
    number = unsigned_number(value);
    if (number || !g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) break;
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  g_variant_unref(value);
  return number;
}

Theme theme_of(std::optional<std::uint64_t> answer) {
  if (answer == 1) return Theme::kDark;
  if (answer == 2) return Theme::kLight;
  return Theme::kDefault;
}

}  // namespace

Theme color_scheme() {
  GDBusConnection* bus = connect_session_bus();
  if (bus == nullptr) return Theme::kDefault;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kReplyTimeoutMs, nullptr, nullptr);
  Theme theme = Theme::kDefault;
  if (reply != nullptr) {
    theme = theme_of(answer_of(reply));
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return theme;
}

void ThemeFollower::apply(const std::shared_ptr<App>& app, Theme reading) {
  if (last_ == reading) return;
  last_ = reading;
  // The queue must not keep the application alive.
  app->ui->post([weak = std::weak_ptr<App>(app), reading] {
    std::shared_ptr<App> app = weak.lock();
    if (app && app->windows->exists(kMainWindow)) app->windows->set_theme(kMainWindow, reading);
  });
}

void follow_color_scheme(const std::shared_ptr<App>& app) {
  (void)bridge::spawn([weak = std::weak_ptr<App>(app)] {
    ::pthread_setname_np(::pthread_self(), "tema");
    ThemeFollower follower;
    for (;;) {
      const Theme reading = color_scheme();
      if (std::shared_ptr<App> app = weak.lock()) {
        follower.apply(app, reading);
      } else {
        return;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  });
}

}  // namespace corvessa::desktop::linux
