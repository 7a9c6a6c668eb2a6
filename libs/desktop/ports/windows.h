#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvessa::desktop {

// The main window, declared in the embedded configuration.
inline constexpr std::string_view kMainWindow = "main";
// The tray panel, created at run time.
inline constexpr std::string_view kPanelWindow = "pannello";

// A point on the desktop, in physical pixels.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;

  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// One monitor: its top left corner and size in physical pixels, and how
// many physical pixels make a logical one.
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale = 1.0;

  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A window's light or dark look; `kDefault` follows the toolkit's theme.
enum class Theme { kDefault, kLight, kDark };

// The application's windows, by label. Called on the event-loop thread only;
// a request on a window that does not exist, or that the desktop refuses, is
// dropped without a report.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool exists(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void minimize(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  // Asks the desktop to draw the user's eye to the window; informational,
  // not critical.
  virtual void request_attention(std::string_view label) = 0;
  // Raises and focuses the window on behalf of the launch that handed over
  // `startup_id`, the desktop's activation token.
  virtual void present(std::string_view label, std::string_view startup_id) = 0;
  virtual void set_theme(std::string_view label, Theme theme) = 0;

  // The monitors in the desktop's order; empty when it names none.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The monitor that holds the window; none while it is not on screen.
  virtual std::optional<Monitor> monitor_of(std::string_view label) = 0;

  // Each answer is none when the window is missing or the desktop cannot tell.
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  virtual std::optional<bool> has_focus(std::string_view label) = 0;
  // The outer top left corner, window manager's frame included.
  virtual std::optional<PhysicalPosition> outer_position(std::string_view label) = 0;
  // The content, without the frame.
  virtual std::optional<PhysicalSize> inner_size(std::string_view label) = 0;
  virtual std::optional<double> scale_factor(std::string_view label) = 0;

  // Sizes are the content's, in logical pixels; the position is the outer
  // corner's.
  virtual void set_min_size(std::string_view label, LogicalSize size) = 0;
  virtual void set_size(std::string_view label, LogicalSize size) = 0;
  virtual void set_position(std::string_view label, PhysicalPosition position) = 0;
  virtual void maximize(std::string_view label) = 0;
};

}  // namespace corvessa::desktop
