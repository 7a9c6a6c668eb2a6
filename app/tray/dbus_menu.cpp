/*
 * Turns the desktop's list of tray entries into a libdbusmenu tree and hands it to a server at one
 * object path. Each set() builds a new tree; an entry's id travels on its menu item, and
 * on_activated() reads it back to call the handler.
 */
#include "app/tray/dbus_menu.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include <utility>

namespace corvessa::app::tray {
namespace {

constexpr const char* kIdKey = "corvessa-id";

}  // namespace

DbusMenu::DbusMenu(std::string object_path, Handler on_item)
    : object_path_(std::move(object_path)),
      on_item_(std::move(on_item)),
      server_(dbusmenu_server_new(object_path_.c_str())) {}

DbusMenu::~DbusMenu() { g_object_unref(server_); }

void DbusMenu::set(const desktop::TrayMenu& menu) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const desktop::TrayMenuItem& entry : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.separator()) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      // The item gets its own copy of the id, freed with the item, because `menu` belongs to the
      // caller and may be gone when the entry is chosen.
      g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                       this);
    }
    dbusmenu_menuitem_child_append(root, item);
    // The root took its own reference on append; dropping ours leaves the tree as owner.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(server_, root);
  g_object_unref(root);
}

void DbusMenu::on_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (id != nullptr) static_cast<DbusMenu*>(self)->on_item_(id);
}

}  // namespace corvessa::app::tray
