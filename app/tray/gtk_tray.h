#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/tray/dbus_menu.h"
#include "app/tray/status_notifier_item.h"
#include "desktop/ports/tray.h"

namespace corvessa::app::tray {

// The tray in its desktop form: a StatusNotifierItem with its menu on the
// session bus, and the panel as a window of the shell.
class GtkTray final : public desktop::Tray {
 public:
  static constexpr const char* kMenuPath = "/MenuBar";

  // Opens the panel's window, hidden, with the application's page.
  using PanelOpener = std::function<GtkWindow*(std::string_view title)>;

  explicit GtkTray(PanelOpener open_panel);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // The icon's name on the bus; none before `create`.
  std::optional<std::string> bus_name() const;

  bool available() override;
  std::expected<void, std::string> create(const desktop::TrayLook& look, MenuHandler on_menu,
                                          ClickHandler on_click) override;
  bool created() override;
  void set_icon(int icon) override;
  void set_tooltip(std::string_view tooltip) override;
  void set_menu(const desktop::TrayMenu& menu) override;

  std::expected<void, std::string> create_panel(std::string_view title,
                                                std::function<void()> on_blur) override;
  bool panel_exists() override;
  bool panel_visible() override;
  std::optional<double> panel_scale() override;
  std::optional<desktop::WorkArea> work_area_at(desktop::PixelPoint point) override;
  void move_panel(desktop::PixelPoint corner) override;
  void show_panel() override;
  void focus_panel() override;
  void hide_panel() override;

 private:
  int scale() const;

  const PanelOpener open_panel_;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  GtkWindow* panel_ = nullptr;
  std::function<void()> on_blur_;
};

}  // namespace corvessa::app::tray
