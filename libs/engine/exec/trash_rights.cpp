// Operation ids of the server deletions of one cycle, and the withdrawal of
// a deletion the user's role does not allow.
#include <string>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"

namespace corvessa::engine::exec {
namespace {

using platform::RelPath;

// The highest ancestor of `path` deleted in this cycle, or the path itself.
RelPath trash_top(const RelPath& path, const Cycle& cycle) {
  // The climb goes on to the root instead of stopping at the first match, so the last match, the
  // highest one, wins. With "a" and "a/b/c" in `trash_paths`, the path "a/b/c/d" gives "a", even
  // if "a/b" is not in the set.
  RelPath top = path;
  for (std::optional<RelPath> at = path.parent(); at; at = at->parent()) {
    if (cycle.trash_paths.contains(*at)) top = *at;
  }
  return top;
}

}  // namespace

// Deletions under the same trashed folder share an id: the first call makes a key and files it
// under the top path, later calls in the cycle find it there. `start` of a new tree therefore
// needs `trash_paths` filled before the first call.
EngineResult<std::string> Engine::trash_operation(const RelPath& path, Cycle& cycle) {
  RelPath top = trash_top(path, cycle);
  if (const auto known = cycle.trash_ops.find(top); known != cycle.trash_ops.end()) {
    return known->second;
  }
  auto id = db_.new_key();
  if (!id) return std::unexpected(EngineError(std::move(id.error())));
  cycle.trash_ops.emplace(std::move(top), *id);
  return std::move(*id);
}

EngineResult<void> Engine::deny_trash(const protocol::NodeId& node,
                                      const std::optional<RelPath>& path, Cycle& cycle) {
  auto root = db_.meta_get(db::kMetaRootId);
  if (!root) return std::unexpected(EngineError(std::move(root.error())));
  std::optional<RelPath> where = path;
  // The path has to be worked out before the node is erased from `cycle.base`, which
  // `base_path_of` reads.
  if (!where) where = base_path_of(cycle.base, node, protocol::NodeId(root->value_or("")));
  if (auto done = db_.execute("DELETE FROM base WHERE node_id=?1", node.text()); !done) {
    return std::unexpected(EngineError(std::move(done.error())));
  }
  if (auto done = db_.execute("DELETE FROM content WHERE node_id=?1", node.text()); !done) {
    return std::unexpected(EngineError(std::move(done.error())));
  }
  cycle.base.erase(node);
  cycle.matched.forget(node);
  config_.can_delete = false;
  if (where) {
    RelPath top = trash_top(*where, cycle);
    std::string text = top.as_string();
    // Only the first insertion of a top path emits, so a refused folder gives one event however
    // many of its nodes are denied. The text is taken beforehand because `top` is moved into the
    // set.
    if (cycle.trash_denied.insert(std::move(top)).second) {
      emit(events::EngineEvent::RoleRestricted{.path = std::move(text),
                                               .action = events::RestrictedAction::kDelete});
    }
  }
  return {};
}

}  // namespace corvessa::engine::exec
