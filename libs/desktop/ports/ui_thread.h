#pragma once

#include <functional>

namespace corvessa::desktop {

// The shell's event loop. Windows, web views, the tray, notifications and
// dialogs are touched only from its thread; every other thread posts there.
class UiThread {
 public:
  virtual ~UiThread() = default;

  // Runs `task` on the event-loop thread, after the current callback returns.
  // Safe from any thread; a task posted after the loop ended is dropped.
  virtual void post(std::function<void()> task) = 0;

  // Asks the application to end with status 0 once the loop winds down.
  virtual void exit_loop() = 0;
};

}  // namespace corvessa::desktop
