/*
 * Plays the notification area's watcher on the session bus, so that a tray item under test has
 * something to register with. TestWatcher exports the object and then claims the bus name through
 * its BusClient, which turns the main loop until the reply comes. Registrations arrive on that
 * loop and are stored under a mutex. Tests should check owned before relying on registered.
 */
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/testing/gtk_loop.h"
#include "desktop/linux/session_bus.h"

namespace corvessa::app::testing {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// A connection of the test's own, whose calls are answered while the loop
// turns: the item answers on the event loop of this same thread.
class BusClient {
 public:
  BusClient() : bus_(desktop::linux::connect_session_bus()) {}
  ~BusClient() {
    if (bus_ == nullptr) return;
    // Closed explicitly, because dropping this reference alone would not end the connection while
    // others hold one.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  GDBusConnection* bus() const { return bus_; }

  // The reply, or null after an error or 5 s.
  GVariant* call(const std::string& name, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    struct Outcome {
      bool done = false;
      GVariant* reply = nullptr;
    };
    // On the heap because run_until can give up before the callback comes, which would then write
    // into a stack frame already gone.
    auto* outcome = new Outcome;
    g_dbus_connection_call(
        bus_, name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          out->done = true;
        },
        outcome);
    run_until([&] { return outcome->done; });
    // A non-null reply belongs to the caller, who must unref it.
    GVariant* reply = outcome->reply;
    // Left to the callback should it still come.
    if (outcome->done) delete outcome;
    return reply;
  }

 private:
  GDBusConnection* bus_;
};

// The notification area's watcher, as far as an item sees it: it takes the
// registrations.
class TestWatcher {
 public:
  TestWatcher() {
    static const char* xml = R"xml(<node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      </interface></node>)xml";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        .method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          // The &s format borrows the string from parameters; push_back makes the copy that
          // outlives the call.
          g_variant_get(parameters, "(&s)", &service);
          auto& watcher = *static_cast<TestWatcher*>(self);
          std::lock_guard lock(watcher.mutex_);
          watcher.registered_.push_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }};
    // Exported before the name is requested, so whoever sees the name appear finds the object
    // already there. The object keeps a pointer to this watcher, hence the unregistering in the
    // destructor.
    registration_ =
        g_dbus_connection_register_object(client_.bus(), "/StatusNotifierWatcher",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply =
        client_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "RequestName", g_variant_new("(su)", kWatcherName, 4u));
    if (reply != nullptr) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      // Only a reply of 1 counts as owning the name; another result or a failed call leaves owned_
      // false.
      owned_ = result == 1;
      g_variant_unref(reply);
    }
  }
  ~TestWatcher() {
    if (registration_ != 0) g_dbus_connection_unregister_object(client_.bus(), registration_);
    g_dbus_node_info_unref(node_);
  }

  bool owned() const { return owned_; }
  std::vector<std::string> registered() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller can go through the list while new registrations arrive.
    return registered_;
  }

 private:
  BusClient client_;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  // The end-to-end tests read it from another thread.
  mutable std::mutex mutex_;
  std::vector<std::string> registered_;
};

}  // namespace corvessa::app::testing
