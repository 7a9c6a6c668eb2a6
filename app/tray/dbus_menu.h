#pragma once

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <string_view>

#include "desktop/ports/tray.h"

namespace corvessa::app::tray {

// The tray menu, exported on the session bus for the notification area to
// show. On the event-loop thread only.
class DbusMenu {
 public:
  using Handler = std::function<void(std::string_view id)>;

  // At `object_path`; `on_item` hears the id of every item chosen.
  DbusMenu(std::string object_path, Handler on_item);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& object_path() const { return object_path_; }

  // Replaces the whole menu.
  void set(const desktop::TrayMenu& menu);

 private:
  static void on_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  const std::string object_path_;
  const Handler on_item_;
  DbusmenuServer* server_;
};

}  // namespace corvessa::app::tray
