/*
 * Helpers of the engine that find the server folder for a local path, turn a file system error
 * into an event and an item failure, and name a download's staging file.
 */
#include <string>
#include <utility>

#include "engine/exec/engine.h"
#include "engine/plan/hex_id.h"

namespace corvessa::engine::exec {

using platform::FsErrorKind;

std::optional<protocol::NodeId> Engine::resolve_parent(const Cycle& cycle,
                                                       const platform::RelPath& path,
                                                       const protocol::NodeId& root) {
  const std::optional<platform::RelPath> parent = path.parent();
  if (!parent) return std::nullopt;
  if (parent->is_root()) return root;
  // Only the direct parent is looked up: for "docs/new/a.txt" a match for "docs" does not help,
  // and the result is empty.
  return cycle.matched.find(*parent);
}

// A missing or already present item is the next plan's business, not the
// user's.
Fail Engine::fs_fail(const platform::RelPath& path, FsErrorKind kind,
                     std::optional<std::uint64_t> needed) {
  const bool full = kind == FsErrorKind::kNoSpace;
  // The flag outlives this call: track_item reads and clears it when the action's outcome is
  // recorded.
  if (full) no_space_seen_ = true;
  if (kind == FsErrorKind::kLocked) {
    emit(events::EngineEvent::Locked{.path = path.as_string()});
  } else if (kind != FsErrorKind::kNotFound && kind != FsErrorKind::kAlreadyExists) {
    emit(events::EngineEvent::ItemError{.path = path.as_string(),
                                        .error = events::ItemErrorCode::LocalFs{
                                            .kind = kind, .needed = full ? needed : std::nullopt}});
  }
  return Fail::Item{};
}

// Hex digits contain no dash, so the two parts stay apart. cleanup_staging rebuilds these names to
// tell live downloads from stale ones.
std::string Engine::dl_name(std::string_view node, std::string_view revision) {
  return "dl-" + plan::hex_id(node) + "-" + plan::hex_id(revision);
}

}  // namespace corvessa::engine::exec
