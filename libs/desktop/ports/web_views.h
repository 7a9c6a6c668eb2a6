#pragma once

#include <span>
#include <string>

#include "base/json/value.h"

namespace corvessa::desktop {

// One event for the pages: its name and its payload (null for none).
struct WebEvent {
  std::string name;
  base::json::Value payload;

  friend bool operator==(const WebEvent&, const WebEvent&) = default;
};

// The web views of both windows. Called on the event-loop thread only.
class WebViews {
 public:
  virtual ~WebViews() = default;

  // Delivers the events, in order, to every page.
  virtual void emit(std::span<const WebEvent> events) = 0;
};

}  // namespace corvessa::desktop
