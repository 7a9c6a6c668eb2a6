#pragma once

#include <string_view>

namespace corvessa::desktop {

// The desktop's notifications. Safe from any thread; a notification that
// cannot be shown is dropped without a report.
class Notifier {
 public:
  virtual ~Notifier() = default;

  virtual void show(std::string_view title, std::string_view body) = 0;
};

}  // namespace corvessa::desktop
