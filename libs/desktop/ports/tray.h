#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::desktop {

// One entry of the tray menu.
struct TrayMenuItem {
  // Empty for a separator.
  std::string id;
  std::string label;
  bool enabled = false;

  bool separator() const { return id.empty(); }
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

using TrayMenu = std::vector<TrayMenuItem>;

// The five pictures of the icon.
inline constexpr int kTrayIconCount = 5;

// What the icon shows: one of the five pictures, its tooltip and its menu.
struct TrayLook {
  int icon = 0;
  std::string tooltip;
  TrayMenu menu;

  friend bool operator==(const TrayLook&, const TrayLook&) = default;
};

// Where the icon was clicked: its rectangle, in physical pixels or in the
// desktop's logical units.
struct IconRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool physical = true;

  friend bool operator==(const IconRect&, const IconRect&) = default;
};

// A monitor's area without panels and docks, in physical pixels.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

struct PixelPoint {
  int x = 0;
  int y = 0;

  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The notification area, the application's icon "principale" in it, and the
// panel window "pannello" that opens beside the icon. Apart from
// `available`, called on the event-loop thread only; requests on an icon or
// a panel that does not exist are dropped.
class Tray {
 public:
  // The id of the chosen menu item.
  using MenuHandler = std::function<void(std::string_view id)>;
  // A left click on the icon, at its release.
  using ClickHandler = std::function<void(const IconRect& icon)>;

  virtual ~Tray() = default;

  // Whether the desktop has a notification area; the same answer for the
  // life of the process. Safe from any thread.
  virtual bool available() = 0;

  // Puts the icon in the notification area, once; the handlers run on the
  // event-loop thread. The error's text when the desktop refused it.
  virtual std::expected<void, std::string> create(const TrayLook& look, MenuHandler on_menu,
                                                  ClickHandler on_click) = 0;
  virtual bool created() = 0;
  // A picture, tooltip or menu that cannot be shown leaves the previous one.
  virtual void set_icon(int icon) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
  virtual void set_menu(const TrayMenu& menu) = 0;

  // Builds the panel, hidden and not focused, once; `on_blur` runs on the
  // event-loop thread whenever it loses the focus.
  virtual std::expected<void, std::string> create_panel(std::string_view title,
                                                        std::function<void()> on_blur) = 0;
  virtual bool panel_exists() = 0;
  virtual bool panel_visible() = 0;
  // Physical pixels per logical one; none when it cannot be read.
  virtual std::optional<double> panel_scale() = 0;
  // The work area of the monitor holding `point`, else of the primary
  // monitor; none when the desktop names no monitor.
  virtual std::optional<WorkArea> work_area_at(PixelPoint point) = 0;
  // The panel's top left corner, in physical pixels.
  virtual void move_panel(PixelPoint corner) = 0;
  virtual void show_panel() = 0;
  virtual void focus_panel() = 0;
  virtual void hide_panel() = 0;
};

}  // namespace corvessa::desktop
