/*
 * Puts an icon with a menu in the notification area and manages the small panel window that
 * belongs to it. create() renders the icon, exports the menu, then publishes the item that names
 * the menu's path; the setters do nothing until that has succeeded. The panel is made separately
 * by create_panel(), and its scale factor converts between the device pixels callers use and GTK's
 * logical coordinates.
 */
#include "app/tray/gtk_tray.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/tray/panel_window.h"
#include "desktop/linux/tray_available.h"
#include "desktop/start/app_config.h"

namespace corvessa::app::tray {
namespace {

constexpr const char* kIconId = "principale";

}  // namespace

GtkTray::GtkTray(PanelOpener open_panel) : open_panel_(std::move(open_panel)) {}

GtkTray::~GtkTray() {
  if (panel_ == nullptr) return;
  // The window may live on after our reference is dropped, and its focus handler holds `this`, so
  // the handler has to go first.
  g_signal_handlers_disconnect_by_data(panel_, this);
  g_object_unref(panel_);
}

std::optional<std::string> GtkTray::bus_name() const {
  if (item_ == nullptr) return std::nullopt;
  return item_->bus_name();
}

bool GtkTray::available() { return desktop::linux::tray_available(); }

std::expected<void, std::string> GtkTray::create(const desktop::TrayLook& look, MenuHandler on_menu,
                                                 ClickHandler on_click) {
  // A second call succeeds without effect: its look and handlers are dropped, and the first ones
  // stay.
  if (item_ != nullptr) return {};
  std::expected<std::vector<Pixmap>, std::string> pixmaps = render_icon(look.icon);
  if (!pixmaps) return std::unexpected(pixmaps.error());

  GError* error = nullptr;
  // The shared connection: the menu's server exports itself on it too.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = error->message;
    g_error_free(error);
    return std::unexpected(why);
  }
  // Menu and item stay local until publishing has succeeded, so a failure leaves created() false
  // and a later call can try again. The menu is filled first, as the item points to its path.
  auto menu = std::make_unique<DbusMenu>(kMenuPath, std::move(on_menu));
  menu->set(look.menu);
  auto item =
      StatusNotifierItem::publish(bus,
                                  {
                                      .id = kIconId,
                                      .title = std::string(desktop::app_config::kProductName),
                                      .menu_path = kMenuPath,
                                      .pixmaps = std::move(*pixmaps),
                                      .tooltip = look.tooltip,
                                  },
                                  [on_click = std::move(on_click)](int x, int y) {
                                    on_click({double(x), double(y), 0, 0});
                                  });
  g_object_unref(bus);
  if (!item) return std::unexpected(item.error());
  menu_ = std::move(menu);
  item_ = std::move(*item);
  return {};
}

bool GtkTray::created() { return item_ != nullptr; }

void GtkTray::set_icon(int icon) {
  if (item_ == nullptr) return;
  // An icon that cannot be rendered leaves the current one in place, without a report.
  if (std::expected<std::vector<Pixmap>, std::string> pixmaps = render_icon(icon)) {
    item_->set_pixmaps(std::move(*pixmaps));
  }
}

void GtkTray::set_tooltip(std::string_view tooltip) {
  if (item_ != nullptr) item_->set_tooltip(std::string(tooltip));
}

void GtkTray::set_menu(const desktop::TrayMenu& menu) {
  if (menu_ != nullptr) menu_->set(menu);
}

std::expected<void, std::string> GtkTray::create_panel(std::string_view title,
                                                       std::function<void()> on_blur) {
  if (panel_ != nullptr) return {};
  GtkWindow* window = open_panel_(title);
  if (window == nullptr) return std::unexpected("the panel window could not be opened");
  make_panel(window);
  // Our own reference keeps the pointer valid even if GTK destroys the window; the destructor
  // gives it back.
  panel_ = GTK_WINDOW(g_object_ref(window));
  on_blur_ = std::move(on_blur);
  g_signal_connect(window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     // Called without a check, so create_panel() must be given a callable on_blur:
                     // an empty std::function would throw here.
                     static_cast<GtkTray*>(self)->on_blur_();
                     // FALSE lets GTK's own focus handling run as well.
                     return FALSE;
                   }),
                   this);
  return {};
}

bool GtkTray::panel_exists() { return panel_ != nullptr; }

bool GtkTray::panel_visible() {
  return panel_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(panel_));
}

std::optional<double> GtkTray::panel_scale() {
  if (panel_ == nullptr) return std::nullopt;
  return scale();
}

// At least 1, as the callers divide by it; without a panel, coordinates count as unscaled.
int GtkTray::scale() const {
  return panel_ == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(panel_)));
}

std::optional<desktop::WorkArea> GtkTray::work_area_at(desktop::PixelPoint point) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // The desktop's own coordinates are logical.
  const int s = scale();
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, point.x / s, point.y / s);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // GTK gives the area in logical units, so it goes back to pixels with the scale of the monitor
  // found, which may differ from the panel's: 1920 wide at scale 2 becomes 3840.
  const double m = gdk_monitor_get_scale_factor(monitor);
  return desktop::WorkArea{area.x * m, area.y * m, area.width * m, area.height * m};
}

void GtkTray::move_panel(desktop::PixelPoint corner) {
  if (panel_ == nullptr) return;
  // A double, so that the division keeps its fraction for rounding: 2501 at scale 2 is 1250.5 and
  // moves to 1251.
  const double s = scale();
  gtk_window_move(panel_, static_cast<int>(std::lround(corner.x / s)),
                  static_cast<int>(std::lround(corner.y / s)));
}

void GtkTray::show_panel() {
  if (panel_ != nullptr) gtk_widget_show(GTK_WIDGET(panel_));
}

void GtkTray::focus_panel() {
  // Presenting also shows a window that is hidden, so this does more than move the focus.
  if (panel_ != nullptr) gtk_window_present(panel_);
}

void GtkTray::hide_panel() {
  if (panel_ != nullptr) gtk_widget_hide(GTK_WIDGET(panel_));
}

}  // namespace corvessa::app::tray
