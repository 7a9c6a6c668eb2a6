#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tray/icon_pixmaps.h"

namespace corvessa::app::tray {

// The icon in the notification area, as a StatusNotifierItem on the session
// bus: exported under a bus name of its own and registered with every
// StatusNotifierWatcher that appears. On the event-loop thread only.
class StatusNotifierItem {
 public:
  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  // The item's fixed properties, and its first picture and tooltip.
  struct Look {
    std::string id;
    std::string title;
    std::string menu_path;
    std::vector<Pixmap> pixmaps;
    std::string tooltip;
  };
  // The notification area's primary activation (a left click) at a point in
  // physical pixels.
  using Activate = std::function<void(int x, int y)>;

  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> publish(
      GDBusConnection* bus, Look look, Activate on_activate);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& bus_name() const { return bus_name_; }

  void set_pixmaps(std::vector<Pixmap> pixmaps);
  void set_tooltip(std::string tooltip);

 private:
  StatusNotifierItem(GDBusConnection* bus, Look look, Activate on_activate);

  std::expected<void, std::string> export_object();
  std::expected<void, std::string> take_name();
  void emit(const char* signal);
  GVariant* property(const gchar* name) const;

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError**, gpointer self);
  static void on_watcher(GDBusConnection*, const gchar*, const gchar*, gpointer self);

  GDBusConnection* const bus_;
  Look look_;
  const Activate on_activate_;
  std::string bus_name_;
  guint registration_ = 0;
  guint watch_ = 0;
};

}  // namespace corvessa::app::tray
