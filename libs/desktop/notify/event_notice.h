#pragma once

#include <optional>

#include "desktop/notify/texts.h"
#include "desktop/text/lang.h"
#include "service/events.h"

namespace corvessa::desktop::notify {

// The notification a service event calls for, before the user's preferences
// have their say.
struct EventNotice {
  Text text;
  // An item error: shown only outside the quiet period (`errors_quiet`).
  bool quiet_period = false;

  friend bool operator==(const EventNotice&, const EventNotice&) = default;
};

// None for the many events that show nothing. Texts inside the arguments (the
// reason of an item error or of a refused name) are rendered in `lang`.
std::optional<EventNotice> event_notice(ui_text::Lang lang, const service::ServiceEvent& event);

}  // namespace corvessa::desktop::notify
