#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>

#include "desktop/ports/ui_thread.h"

namespace corvessa::app {

// The default main context, which the application's loop runs. Tasks still
// waiting when this object goes are dropped, as what they point into may be
// gone with it.
class GtkUiThread final : public desktop::UiThread {
 public:
  explicit GtkUiThread(GApplication* application);
  ~GtkUiThread() override;
  GtkUiThread(const GtkUiThread&) = delete;
  GtkUiThread& operator=(const GtkUiThread&) = delete;

  void post(std::function<void()> task) override;
  void exit_loop() override;

 private:
  GApplication* const application_;
  const std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace corvessa::app
