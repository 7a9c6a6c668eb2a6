#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/events.h"
#include "service/events.h"
#include "service/shared.h"

namespace corvessa::service::fleet {

// The desktop layer's callback; runs on the fleet's thread, never under the
// snapshot's lock.
using DesktopCallback = std::function<void(ServiceEvent)>;

// What one perimeter's sink knows about where its engine sits.
struct SinkPlace {
  // "personal", "ws:<id>", "sh:<id>" or "plesk".
  std::string key;
  // Set-aside paths below it are shown relative to it.
  std::optional<std::string> local_root;
  // The perimeter's folder inside the synchronised folder.
  std::optional<std::string> prefix;
  // The space or shared folder named in events and mass-change views.
  std::optional<std::string> display_name;
};

// The only road from one engine to the desktop layer: keeps the snapshot's
// states, quota and mass changes up to date, re-roots paths, logs, and hands
// the event on.
std::unique_ptr<engine::events::EventSink> make_sink(SinkPlace place,
                                                     std::shared_ptr<Snapshot> shared,
                                                     DesktopCallback callback);

// How much a state outweighs others when all perimeters are folded into one.
int severity(const engine::events::EngineState& state);

// Folds every perimeter's state into the one the user sees, and tells the
// callback only when it changed.
void publish_aggregate(Snapshot& shared, const DesktopCallback& callback);

}  // namespace corvessa::service::fleet
