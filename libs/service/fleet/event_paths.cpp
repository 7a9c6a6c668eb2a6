/*
 * Rewrites the paths inside an engine event by visiting its variant and building a new event from
 * the result. Which fields count as paths is decided at compile time by the event's type.
 */
#include "service/fleet/event_paths.h"

#include <type_traits>
#include <utility>

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineEvent;

void map_all(std::vector<std::string>& paths, const PathFn& fn) {
  for (std::string& path : paths) path = fn(path);
}

}  // namespace

EngineEvent map_event_paths(EngineEvent event, const PathFn& fn) {
  EngineEvent::Variant variant = event.variant();
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, EngineEvent::IncompatibleName>) {
          e.remote_path = fn(e.remote_path);
        } else if constexpr (std::is_same_v<E, EngineEvent::MassChangePending>) {
          map_all(e.sample_paths, fn);
          map_all(e.shared_folders, fn);
          map_all(e.paths, fn);
        } else if constexpr (std::is_same_v<E, EngineEvent::UploadGuardTriggered>) {
          map_all(e.sample_paths, fn);
        } else if constexpr (requires { e.path; }) {
          // Taken by any remaining event type with a member called `path`, so a new event of that
          // shape is mapped without a change here. Second path fields have to be named one by one,
          // as below.
          e.path = fn(e.path);
          if constexpr (std::is_same_v<E, EngineEvent::Conflict>) {
            e.conflict_copy = fn(e.conflict_copy);
          } else if constexpr (std::is_same_v<E, EngineEvent::ReadOnlyViolation>) {
            if (e.conflict_copy) e.conflict_copy = fn(*e.conflict_copy);
          }
        }
      },
      variant);
  // Events that matched no branch come through unchanged.
  return std::visit([](auto&& e) { return EngineEvent(std::move(e)); }, std::move(variant));
}

}  // namespace corvessa::service::fleet
