#pragma once

#include <functional>
#include <string>

#include "engine/events.h"

namespace corvessa::service::fleet {

using PathFn = std::function<std::string(const std::string&)>;

// The same event with `fn` applied to every field that holds a path relative
// to the engine's root; other fields, bare names and the absolute `aside`
// paths are left alone.
engine::events::EngineEvent map_event_paths(engine::events::EngineEvent event, const PathFn& fn);

}  // namespace corvessa::service::fleet
