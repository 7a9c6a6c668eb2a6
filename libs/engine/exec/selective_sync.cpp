// The folders kept online only: hidden from the scan and the planner, their
// local copies freed at the start of the cycle.
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "protocol/node_id_set.h"

namespace corvessa::engine::exec {
namespace {

// A cycle frees at most this many files; the rest waits for the next one.
constexpr std::size_t kCycleEvictBudget = 500;

}  // namespace

EngineResult<void> Engine::set_selective_exclusions(std::set<protocol::NodeId> nodes) {
  auto root = db_.meta_get(db::kMetaRootId);
  if (!root) return std::unexpected(std::move(root.error()));
  // The root itself cannot be kept online only: its subtree is the whole tree.
  nodes.erase(protocol::NodeId(root->value_or("")));
  if (nodes == selective_) return {};
  if (auto stored =
          db_.execute(db::kMetaSetSql, db::kMetaSelective, protocol::write_node_id_set(nodes));
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Changed only after the write succeeded, so a failed write leaves the old choice in force both
  // here and in the database.
  selective_ = std::move(nodes);
  return {};
}

EngineResult<selective::SelectiveTree> Engine::selective_tree() {
  auto root = db_.meta_get(db::kMetaRootId);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return selective::SelectiveTree{};
  auto remote = model::remote_load(db_);
  if (!remote) return std::unexpected(std::move(remote.error()));
  auto base = model::base_load(db_);
  if (!base) return std::unexpected(std::move(base.error()));
  return selective::tree(*remote, *base, protocol::NodeId(std::move(**root)), selective_);
}

std::pair<std::set<protocol::NodeId>, scan::SkipSet> Engine::selective_skip(
    const model::RemoteMap& remote, const model::BaseMap& base, const protocol::NodeId& root) {
  // The nodes come from the server's tree, the keys from both sides: where a chosen folder is on
  // the server now, and where its items were last synchronised.
  if (selective_.empty()) return {};
  std::set<protocol::NodeId> nodes = selective::subtree(remote, selective_);
  scan::SkipSet keys;
  for (const protocol::NodeId& excluded : selective_) {
    const auto path = selective::remote_path(remote, excluded, root);
    // The root never becomes a key, as it would hide everything from the scan.
    if (path && !path->is_root()) keys.insert(scan::path_key(*rules_, *path));
  }
  // The last synchronised position too: the folder may have moved since.
  for (const auto& [node, row] : base) {
    if (!nodes.contains(node)) continue;
    const auto path = base_path_of(base, node, root);
    if (path && !path->is_root()) keys.insert(scan::path_key(*rules_, *path));
  }
  return {std::move(nodes), std::move(keys)};
}

EngineResult<scan::SkipSet> Engine::selective_step(Cycle& cycle, const protocol::NodeId& root) {
  // A crash between a file's deletion and the retiring of its rows.
  auto evicting = db_.meta_get(db::kMetaEvicting);
  if (!evicting) return std::unexpected(std::move(evicting.error()));
  if (*evicting) {
    const protocol::NodeId node(std::move(**evicting));
    if (const auto path = base_path_of(cycle.base, node, root)) {
      const auto meta = fs_->metadata(*path);
      // The row is retired only when the look succeeded and found no file. If the look failed or
      // the file is still there, the row stays and the node is handled like the others below.
      if (meta && !*meta) {
        if (auto retired = model::base_delete(db_, node); !retired) {
          return std::unexpected(std::move(retired.error()));
        }
        cycle.base.erase(node);
      }
    }
    // Cleared after the row is gone: a crash in between only repeats this step, which then finds
    // no path for the node and just clears the marker.
    if (auto cleared = db_.execute(db::kMetaDelSql, db::kMetaEvicting); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
  }

  auto [skip_nodes, keys] = selective_skip(cycle.remote, cycle.base, root);
  std::set<protocol::NodeId> evicted;
  // Only nodes with a base row can have a synchronised copy to free.
  for (const protocol::NodeId& node : skip_nodes) {
    if (cycle.base.contains(node)) evicted.insert(node);
  }
  if (!evicted.empty()) {
    auto paused = db_.meta_get(db::kMetaGuardPaused);
    if (!paused) return std::unexpected(std::move(paused.error()));
    // While the upload guard is pausing, nothing is freed and every candidate counts as postponed:
    // a folder with two files adds 3.
    if (*paused) {
      cycle.postponed += evicted.size();
    } else {
      auto left = evict(cycle.base, cycle.remote, root, evicted, &cycle.journal_nodes,
                        &cycle.journal_paths, /*set_aside=*/true, kCycleEvictBudget);
      if (!left) {
        // Only a database failure ends the step; after any other one the cycle goes on, and the
        // copies not freed keep their rows for a later attempt.
        if (const auto* failed = left.error().get_if<Fail::Db>()) {
          return std::unexpected(failed->error);
        }
      } else {
        cycle.postponed += left->size();
      }
    }
    // The first keys were worked out before the eviction; these follow the base map as evict left
    // it.
    keys = selective_skip(cycle.remote, cycle.base, root).second;
  }
  // Only the cycle's map is pruned, not the table: copies still waiting are found again when the
  // next cycle loads its base rows.
  for (const protocol::NodeId& node : skip_nodes) cycle.base.erase(node);
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(keys);
}

}  // namespace corvessa::engine::exec
