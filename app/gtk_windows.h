#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ports/windows.h"

namespace corvessa::app {

// The application's windows by label. On the event-loop thread only.
class GtkWindows final : public desktop::Windows {
 public:
  GtkWindows() = default;
  ~GtkWindows() override;
  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;

  // Keeps a reference on `window` under `label`.
  void add(std::string_view label, GtkWindow* window);
  // The window under `label`, or null.
  GtkWindow* find(std::string_view label) const;

  // Keeps the window `label` off screen until `release`, or for `at_most`:
  // what showing or focusing it asked for meanwhile is done then.
  void hold(std::string_view label, std::chrono::milliseconds at_most);
  void release(std::string_view label);
  // Runs `make` once, when the window `label` is first asked to show, focus
  // or present, before that is done: it may make the page and hold the window.
  void before_first_show(std::string_view label, std::function<void()> make);

  bool exists(std::string_view label) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void minimize(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;
  void request_attention(std::string_view label) override;
  void present(std::string_view label, std::string_view startup_id) override;
  void set_theme(std::string_view label, desktop::Theme theme) override;

  std::vector<desktop::Monitor> monitors() override;
  std::optional<desktop::Monitor> primary_monitor() override;
  std::optional<desktop::Monitor> monitor_of(std::string_view label) override;

  std::optional<bool> is_minimized(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;
  std::optional<bool> has_focus(std::string_view label) override;
  std::optional<desktop::PhysicalPosition> outer_position(std::string_view label) override;
  std::optional<desktop::PhysicalSize> inner_size(std::string_view label) override;
  std::optional<double> scale_factor(std::string_view label) override;

  void set_min_size(std::string_view label, desktop::LogicalSize size) override;
  void set_size(std::string_view label, desktop::LogicalSize size) override;
  void set_position(std::string_view label, desktop::PhysicalPosition position) override;
  void maximize(std::string_view label) override;

 private:
  // What a held window is to do once released.
  struct Held {
    bool show = false;
    bool focus = false;
    std::string startup_id;
    guint deadline = 0;
  };

  void run_first_show(std::string_view label);

  std::map<std::string, GtkWindow*, std::less<>> windows_;
  std::map<std::string, Held, std::less<>> held_;
  std::map<std::string, std::function<void()>, std::less<>> first_show_;
};

}  // namespace corvessa::app
