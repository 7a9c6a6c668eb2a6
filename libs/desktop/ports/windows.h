#pragma once

#include <string_view>

namespace corvessa::desktop {

// The main window, declared in the embedded configuration.
inline constexpr std::string_view kMainWindow = "main";
// The tray panel, created at run time.
inline constexpr std::string_view kPanelWindow = "pannello";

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
};

}  // namespace corvessa::desktop
