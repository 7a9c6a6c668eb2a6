/*
 * Turns a logged event into JSON; `event` must not be null.
 */
#include "desktop/app_state.h"

namespace corvessa::desktop {

base::json::Value Logged::to_json() const {
  return base::json::Object{{"at", at}, {"event", event->to_json()}, {"count", count}};
}

}  // namespace corvessa::desktop
