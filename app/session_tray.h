#pragma once

#include "desktop/linux/tray_available.h"
#include "desktop/ports/tray.h"

namespace corvessa::app {

// The notification area of the desktop session.
class SessionTray final : public desktop::Tray {
 public:
  bool available() override { return desktop::linux::tray_available(); }
};

}  // namespace corvessa::app
