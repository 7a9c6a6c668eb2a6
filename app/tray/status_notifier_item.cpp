/*
 * Offers an icon on the session bus. `publish` exports the object, takes a name and then looks out
 * for the watcher, in that order, so that whoever is told the name can already call the object.
 * `look_` is the shared state: the setters change it and send a signal without a value, and the
 * notification area reads the new value back through `on_get`. GDBus holds the item as a bare
 * pointer, which is why it stays at one address behind a unique_ptr.
 */
#include "app/tray/status_notifier_item.h"

#include <unistd.h>

#include <utility>

namespace corvessa::app::tray {
namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this text and refuses unknown members or wrong argument
// types itself. A new property needs an entry here and a branch of the same type in `property`.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process. The text declares a single interface, so the
  // first is the one.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// Returns a floating value for the caller to consume. The array type is given in full, so an empty
// list still makes a valid empty array, as the tooltip needs.
GVariant* pixmaps_variant(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& pixmap : pixmaps) {
    // Copies the bytes, so the result does not depend on `pixmaps` staying alive.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                pixmap.argb.size(), sizeof(std::uint8_t));
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.size, pixmap.size, bytes);
  }
  return g_variant_builder_end(&builder);
}

// "org.kde.StatusNotifierItem-PID-N", as the notification areas expect.
std::string next_bus_name() {
  // Counts through the process, so a second item gets "-2" after the same PID and does not clash
  // with the first. The counter has no lock and relies on the single thread.
  static int items = 0;
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++items);
}

// Takes over the error and frees it; it must not be null.
std::string error_text(GError* error) {
  std::string text = error->message;
  g_error_free(error);
  return text;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Look look, Activate on_activate)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      look_(std::move(look)),
      on_activate_(std::move(on_activate)),
      bus_name_(next_bus_name()) {}

// An early return destroys the half-made item, and the destructor undoes only the steps whose ids
// are set.
std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::publish(
    GDBusConnection* bus, Look look, Activate on_activate) {
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(bus, std::move(look), std::move(on_activate)));
  if (auto exported = item->export_object(); !exported) {
    return std::unexpected(exported.error());
  }
  if (auto named = item->take_name(); !named) return std::unexpected(named.error());
  // A watcher that starts later, or again, learns of the item too.
  item->watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher, nullptr, item.get(), nullptr);
  return item;
}

// An id of 0 means that step never succeeded. Both callbacks carry a bare pointer to this item, so
// they are withdrawn before it goes, and the bus is released last because unregistering still uses
// it.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

std::expected<void, std::string> StatusNotifierItem::export_object() {
  static const GDBusInterfaceVTable vtable{.method_call = on_call, .get_property = on_get};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(bus_, kObjectPath, interface_info(), &vtable,
                                                    this, nullptr, &error);
  // Registration ids are never 0, so 0 means failure and `error` is set.
  if (registration_ == 0) return std::unexpected(error_text(error));
  return {};
}

std::expected<void, std::string> StatusNotifierItem::take_name() {
  // Blocks the calling thread for up to 5 seconds while the bus answers.
  GError* error = nullptr;
  // Without queueing: a name that another holds is not ours.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &error);
  if (reply == nullptr) return std::unexpected(error_text(error));
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // 1 says that this connection now owns the name. With flag 4 the bus answers 3 when another
  // holds it, and that fails here like any other result.
  if (result != 1) return std::unexpected("the bus name " + bus_name_ + " is taken");
  return {};
}

void StatusNotifierItem::set_pixmaps(std::vector<Pixmap> pixmaps) {
  // Stored before the signal goes out, because listeners answer it by reading the property again.
  look_.pixmaps = std::move(pixmaps);
  emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  look_.tooltip = std::move(tooltip);
  emit("NewToolTip");
}

void StatusNotifierItem::emit(const char* signal) {
  // No destination means a broadcast. The signals carry no arguments, and a failure to send is
  // ignored.
  g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, kInterface, signal, nullptr, nullptr);
}

// Covers the names in `kIntrospection`; GDBus turns others away first, so the final null is not
// reached from the bus.
GVariant* StatusNotifierItem::property(const gchar* name) const {
  const std::string_view wanted = name;
  if (wanted == "Category") return g_variant_new_string("ApplicationStatus");
  if (wanted == "Id") return g_variant_new_string(look_.id.c_str());
  if (wanted == "Title") return g_variant_new_string(look_.title.c_str());
  if (wanted == "Status") return g_variant_new_string("Active");
  if (wanted == "IconPixmap") return pixmaps_variant(look_.pixmaps);
  if (wanted == "ToolTip") {
    // The text goes into the title field; icon name, pictures and the longer description stay
    // empty.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), look_.tooltip.c_str(), "");
  }
  if (wanted == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (wanted == "Menu") return g_variant_new_object_path(look_.menu_path.c_str());
  return nullptr;
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self) {
  // Answered first: the click's action may block the loop for a while.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The menu comes from the notification area itself; other buttons and the
  // wheel do nothing.
  if (std::string_view(method) == "Activate") {
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Comes last, so nothing here touches the item after the handler has run.
    static_cast<StatusNotifierItem*>(self)->on_activate_(x, y);
  }
}

GVariant* StatusNotifierItem::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError**, gpointer self) {
  return static_cast<const StatusNotifierItem*>(self)->property(name);
}

void StatusNotifierItem::on_watcher(GDBusConnection* bus, const gchar*, const gchar*,
                                    gpointer self) {
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  // Runs each time the watcher gains an owner, including one already there when the watch began.
  // The reply is not awaited, so a refused registration goes unnoticed and the item stays
  // published.
  g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace corvessa::app::tray
