#pragma once

namespace corvessa::desktop {

// The notification area and the application's icon in it.
class Tray {
 public:
  virtual ~Tray() = default;

  // Whether the desktop has a notification area; the same answer for the
  // life of the process. Safe from any thread.
  virtual bool available() = 0;
};

}  // namespace corvessa::desktop
