#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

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

  bool exists(std::string_view label) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void minimize(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;

 private:
  std::map<std::string, GtkWindow*, std::less<>> windows_;
};

}  // namespace corvessa::app
