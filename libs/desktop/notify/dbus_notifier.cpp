#include "desktop/notify/dbus_notifier.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

#include "base/utf8.h"
#include "desktop/linux/session_bus.h"
#include "desktop/notify/notification_body.h"
#include "desktop/start/app_config.h"

namespace corvessa::desktop::notify {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

// The reply, or null when the call failed; the error is of no use to anyone.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type,
               GCancellable* cancel) {
  return g_dbus_connection_call_sync(bus, kService, kPath, kService, method, args,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kCallTimeoutMs, cancel, nullptr);
}

// Whether the server reads bodies as markup; none when it did not say.
std::optional<bool> reads_markup(GDBusConnection* bus, GCancellable* cancel) {
  GVariant* reply = call(bus, "GetCapabilities", nullptr, "(as)", cancel);
  if (reply == nullptr) return std::nullopt;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

void notify(GDBusConnection* bus, const std::string& title, const std::string& body,
            GCancellable* cancel) {
  // No replaced notification, no icon, no actions, no hints, the server's
  // own display time.
  const std::string app_name(app_config::kProductName);
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                 body.c_str(), nullptr, nullptr, -1);
  if (GVariant* reply = call(bus, "Notify", args, "(u)", cancel)) g_variant_unref(reply);
}

}  // namespace

DbusNotifier::DbusNotifier() : cancel_(g_cancellable_new()), worker_([this] { run(); }) {}

DbusNotifier::~DbusNotifier() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  g_cancellable_cancel(cancel_);
  wake_.notify_one();
  worker_.join();
  g_object_unref(cancel_);
}

void DbusNotifier::show(std::string_view title, std::string_view body) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_.size() >= kMaxWaiting) return;
    waiting_.push_back({std::string(title), std::string(body)});
  }
  wake_.notify_one();
}

void DbusNotifier::run() {
  GDBusConnection* bus = nullptr;
  // Asked once per connection, when the first notification goes out.
  std::optional<bool> markup;
  for (;;) {
    Notification next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) break;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (bus != nullptr && g_dbus_connection_is_closed(bus)) {
      g_object_unref(bus);
      bus = nullptr;
    }
    if (bus == nullptr) {
      bus = linux::connect_session_bus(cancel_);
      markup.reset();
      if (bus == nullptr) continue;
    }
    if (!markup) markup = reads_markup(bus, cancel_);
    // D-Bus strings must be UTF-8; paths need not be. A server that did
    // not say counts as one that reads markup: escaped text shows on either.
    notify(bus, base::utf8::to_valid(next.title), body_for_server(next.body, markup.value_or(true)),
           cancel_);
  }
  if (bus != nullptr) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
}

}  // namespace corvessa::desktop::notify
