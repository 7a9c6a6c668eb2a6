#pragma once

#include "desktop/ports/tray.h"

namespace corvessa::desktop::testing {

class FakeTray final : public Tray {
 public:
  explicit FakeTray(bool available = true) : available_(available) {}

  bool available() override { return available_; }

 private:
  bool available_;
};

}  // namespace corvessa::desktop::testing
