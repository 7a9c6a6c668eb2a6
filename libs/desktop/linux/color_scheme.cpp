#include "desktop/linux/color_scheme.h"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "desktop/bridge/spawn.h"
#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::linux {
namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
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

// The number inside the variant at `index` of `message` (the reply "(v)" or
// the announcement "(ssv)"), unwrapping nested variants.
std::optional<std::uint64_t> answer_of(GVariant* message, gsize index) {
  GVariant* boxed = g_variant_get_child_value(message, index);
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

Theme read_color_scheme(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kReplyTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return Theme::kDefault;
  const Theme theme = theme_of(answer_of(reply, 0));
  g_variant_unref(reply);
  return theme;
}

// The thread "tema" once it has its connection: what it heard last, and for
// whom.
struct Follow {
  std::weak_ptr<App> app;
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
  ThemeFollower follower;

  void take(Theme reading) {
    if (std::shared_ptr<App> live = app.lock()) {
      follower.apply(live, reading);
    } else {
      g_main_loop_quit(loop);
    }
  }
};

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* key = nullptr;
  g_variant_get_child(parameters, 1, "&s", &key);
  if (std::string_view(key) != kKey) return;
  static_cast<Follow*>(data)->take(theme_of(answer_of(parameters, 2)));
}

// A portal started, or started anew: its setting may differ from the last
// one heard.
void on_portal_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
  const gchar* owner = nullptr;
  g_variant_get_child(parameters, 2, "&s", &owner);
  if (*owner == '\0') return;
  auto& follow = *static_cast<Follow*>(data);
  follow.take(read_color_scheme(follow.bus));
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  g_main_loop_quit(static_cast<Follow*>(data)->loop);
}

// Reads the setting once and then only hears of its changes, on one
// connection, so that the thread sleeps until the desktop has news.
void follow(std::weak_ptr<App> app) {
  GMainContext* context = g_main_context_new();
  // Before the connection is made, whose "closed" comes to this context.
  g_main_context_push_thread_default(context);
  if (GDBusConnection* bus = connect_session_bus()) {
    Follow follow{.app = std::move(app), .bus = bus, .loop = g_main_loop_new(context, FALSE)};
    const guint changes = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, &follow, nullptr);
    const guint owners = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kPortal, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_owner, &follow,
        nullptr);
    const gulong closed = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), &follow);
    // Subscribed first, so that no change falls between the reading and the
    // subscription.
    follow.take(read_color_scheme(bus));
    if (!g_dbus_connection_is_closed(bus)) g_main_loop_run(follow.loop);
    g_signal_handler_disconnect(bus, closed);
    g_dbus_connection_signal_unsubscribe(bus, owners);
    g_dbus_connection_signal_unsubscribe(bus, changes);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(follow.loop);
  } else if (std::shared_ptr<App> live = app.lock()) {
    // No desktop to hear from: the window keeps the toolkit's default.
    ThemeFollower().apply(live, Theme::kDefault);
  }
  // Lets what the connection left for this context go before the context.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

Theme color_scheme() {
  GDBusConnection* bus = connect_session_bus();
  if (bus == nullptr) return Theme::kDefault;
  const Theme theme = read_color_scheme(bus);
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
    follow(weak);
  });
}

}  // namespace corvessa::desktop::linux
