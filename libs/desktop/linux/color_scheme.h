#pragma once

#include <memory>
#include <optional>

#include "desktop/app.h"
#include "desktop/ports/windows.h"

// The desktop's light or dark preference, as the desktop portal tells it,
// given to the main window.
namespace corvessa::desktop::linux {

// One blocking read of the portal's "color-scheme" setting: dark, light, or
// the toolkit's default when the desktop has no preference or cannot tell.
Theme color_scheme();

// What the thread "tema" does with each reading: passes a first or changed
// one to the main window, on the event-loop thread.
class ThemeFollower {
 public:
  void apply(const std::shared_ptr<App>& app, Theme reading);

 private:
  std::optional<Theme> last_;
};

// Starts the thread "tema", which reads the preference once and then follows
// the changes the portal announces, over one connection, for as long as the
// application and the bus live; no follower when no thread can be had.
void follow_color_scheme(const std::shared_ptr<App>& app);

}  // namespace corvessa::desktop::linux
