#pragma once

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "desktop/linux/session_bus.h"

namespace corvessa::desktop::testing {

// The desktop portal's settings on the session bus of the moment, served on
// a thread of its own while the object lives. "Read" answers the variant
// set by `answer` (in GVariant text, e.g. "<uint32 1>" for the portal's
// doubly wrapped number), or the portal's "not found" error; `announce`
// changes the colour scheme as the desktop does, with the portal's signal.
class FakePortal {
 public:
  // Answering `variant_text` from the start (see `answer`).
  explicit FakePortal(std::optional<std::string> variant_text = std::nullopt)
      : answer_(std::move(variant_text)) {
    std::promise<bool> ready;
    std::future<bool> started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    serving_ = started.get();
  }
  ~FakePortal() {
    // Dispatched by the running loop only, so the request cannot come too early.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Owns the portal's name and answers.
  bool serving() const { return serving_; }

  // None: answer with an error.
  void answer(std::optional<std::string> variant_text) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(variant_text);
  }

  // The colour scheme becomes `number` (0, 1 or 2) and the portal says so.
  void announce(unsigned number) {
    answer("<uint32 " + std::to_string(number) + ">");
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(number)),
                                  nullptr);
  }

  // "Read" calls served, and over how many connections.
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  std::size_t readers() const {
    std::lock_guard lock(mutex_);
    return readers_.size();
  }

 private:
  static constexpr char kInterface[] =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>";

  void serve(std::promise<bool>& ready) {
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = linux::connect_session_bus();
    bus_ = bus;
    guint object = 0;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable{.method_call = &FakePortal::on_call};
      object =
          g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    ready.set_value(object != 0 && own_name(bus));
    g_main_loop_run(loop_);
    if (object != 0) g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  static bool own_name(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar*, GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    std::optional<std::string> text;
    {
      auto& portal = *static_cast<FakePortal*>(self);
      std::lock_guard lock(portal.mutex_);
      text = portal.answer_;
      ++portal.reads_;
      portal.readers_.insert(sender);
    }
    GVariant* value =
        text ? g_variant_parse(nullptr, text->c_str(), nullptr, nullptr, nullptr) : nullptr;
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  bool serving_ = false;
  // Set before `serving_` is known, and kept until the thread ends.
  GDBusConnection* bus_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<std::string> answer_;
  int reads_ = 0;
  std::set<std::string> readers_;
};

}  // namespace corvessa::desktop::testing
