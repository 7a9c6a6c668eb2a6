#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/ports/tray.h"

namespace corvessa::desktop::testing {

// An icon and a panel that exist only as their state and the requests made
// of them. The test plays the desktop: it clicks the icon, chooses menu items
// and takes the focus from the panel through the handlers kept here.
class FakeTray final : public Tray {
 public:
  explicit FakeTray(bool available = true) : available_(available) {}

  // The look the icon has now; none before `create`.
  const std::optional<TrayLook>& look() const { return look_; }
  // Every panel request in order: "move 8,36", "show", "focus", "hide".
  const std::vector<std::string>& panel_requests() const { return panel_requests_; }
  // The title the panel was built with; none before `create_panel`.
  const std::optional<std::string>& panel_title() const { return panel_title_; }

  // The desktop's answers, and its refusals.
  void refuse_create(std::string why) { create_error_ = std::move(why); }
  void refuse_panel(std::string why) { panel_error_ = std::move(why); }
  void set_scale(std::optional<double> scale) { scale_ = scale; }
  void set_work_area(std::optional<WorkArea> area) { work_area_ = area; }
  // The point `work_area_at` was last asked about.
  const std::optional<PixelPoint>& asked_point() const { return asked_point_; }

  void choose(std::string_view id) { on_menu_(id); }
  void click(const IconRect& icon) { on_click_(icon); }
  // The panel loses the focus, as when the user clicks elsewhere.
  void blur_panel() { on_blur_(); }

  bool available() override { return available_; }

  std::expected<void, std::string> create(const TrayLook& look, MenuHandler on_menu,
                                          ClickHandler on_click) override {
    if (create_error_) return std::unexpected(*create_error_);
    look_ = look;
    on_menu_ = std::move(on_menu);
    on_click_ = std::move(on_click);
    return {};
  }
  bool created() override { return look_.has_value(); }
  void set_icon(int icon) override {
    if (look_) look_->icon = icon;
  }
  void set_tooltip(std::string_view tooltip) override {
    if (look_) look_->tooltip = tooltip;
  }
  void set_menu(const TrayMenu& menu) override {
    if (look_) look_->menu = menu;
  }

  std::expected<void, std::string> create_panel(std::string_view title,
                                                std::function<void()> on_blur) override {
    if (panel_error_) return std::unexpected(*panel_error_);
    panel_title_ = std::string(title);
    on_blur_ = std::move(on_blur);
    return {};
  }
  bool panel_exists() override { return panel_title_.has_value(); }
  bool panel_visible() override { return panel_visible_; }
  std::optional<double> panel_scale() override { return scale_; }
  std::optional<WorkArea> work_area_at(PixelPoint point) override {
    asked_point_ = point;
    return work_area_;
  }
  void move_panel(PixelPoint corner) override {
    request("move " + std::to_string(corner.x) + "," + std::to_string(corner.y));
  }
  void show_panel() override {
    request("show");
    if (panel_exists()) panel_visible_ = true;
  }
  void focus_panel() override { request("focus"); }
  void hide_panel() override {
    request("hide");
    panel_visible_ = false;
  }

 private:
  void request(std::string text) { panel_requests_.push_back(std::move(text)); }

  bool available_;
  std::optional<std::string> create_error_;
  std::optional<std::string> panel_error_;
  std::optional<TrayLook> look_;
  MenuHandler on_menu_;
  ClickHandler on_click_;
  std::optional<std::string> panel_title_;
  std::function<void()> on_blur_;
  bool panel_visible_ = false;
  std::optional<double> scale_ = 1.0;
  std::optional<WorkArea> work_area_ = WorkArea{0, 0, 1920, 1080};
  std::optional<PixelPoint> asked_point_;
  std::vector<std::string> panel_requests_;
};

}  // namespace corvessa::desktop::testing
