/*
 * Repeats sync cycles until one ends the run or two idle ones in a row leave the same things
 * behind, then decides whether those leftovers deserve another run. It also publishes the new
 * local files still pending to the shared registry, and drops the rows of items that the exclusion
 * patterns now cover.
 */
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"
#include "engine/exec/run_rule.h"
#include "engine/plan/plan.h"

namespace corvessa::engine::exec {
EngineResult<Cycle> Engine::run_until_idle(unsigned max_cycles) {
  Cycle last;
  if (max_cycles == 0) return last;
  rerun_due_ = false;
  std::optional<Standstill> before;
  for (unsigned n = 0; n < max_cycles && !config_.stop.stop_requested(); ++n) {
    // The previous cycle stays reachable through retired_ while sync_once runs and is freed right
    // after; last is empty of meaning until it is assigned again.
    retired_ = std::move(last);
    auto cycle = sync_once();
    retired_.reset();
    if (!cycle) return cycle;
    last = std::move(*cycle);
    if (ends_run(last, state_)) break;
    // Progress clears the comparison. With done at 2, 0 and 0 and equal leftovers, the second
    // cycle is only remembered and the third ends the loop.
    if (last.done > 0) {
      before.reset();
      continue;
    }
    auto now = standstill_of(last);
    if (!now) return std::unexpected(std::move(now.error()));
    if (before == *now && !item_retry_due()) break;
    before = std::move(*now);
  }
  return left_behind(std::move(last));
}

EngineResult<Standstill> Engine::standstill_of(const Cycle& cycle) {
  auto cursor = remote_cursor();
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  return standstill(cycle, std::move(*cursor));
}

// Failures a run leaves without a retry time get one more run from the next
// round; the same leftovers again wait for news or the full scan.
EngineResult<Cycle> Engine::left_behind(Cycle last) {
  // Forgetting the leftovers here makes the same ones count as new if they come back in a later
  // run.
  if (last.retry_next == 0) {
    last_left_.reset();
    return last;
  }
  auto now = standstill_of(last);
  if (!now) return std::unexpected(std::move(now.error()));
  // An empty last_left_ differs from any standstill, so the first leftovers always ask for a
  // rerun.
  rerun_due_ = last_left_ != *now;
  last_left_ = std::move(*now);
  return last;
}

EngineResult<void> Engine::refresh_local() {
  if (!cross_ || stop_reason_) return {};
  if (!root_present()) return {};
  auto base = model::base_load(db_);
  if (!base) return std::unexpected(std::move(base.error()));
  auto root_id = db_.meta_get(db::kMetaRootId);
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  const protocol::NodeId root(root_id->value_or(std::string()));
  auto scan = scan::scan(*fs_, *rules_, config_.exclusions, scan::SkipSet{});
  // A failed scan publishes nothing and is no error to the caller; database failures are passed
  // on.
  if (!scan) return {};
  publish_pending_new(*base, *scan, root);
  return {};
}

void Engine::publish_pending_new(const model::BaseMap& base, const scan::LocalScan& scan,
                                 const protocol::NodeId& root) {
  if (!cross_) return;
  cross_->registry->set_pending_new(cross_->key,
                                    plan::pending_new_files(base, scan, *rules_, root));
}

EngineResult<void> Engine::forget_excluded(Cycle& cycle, const protocol::NodeId& root) {
  if (config_.exclusions.patterns().empty()) return {};
  // Collected first and erased afterwards: erasing inside the loop would invalidate its iterator,
  // and base_path_of reads the same map.
  std::vector<protocol::NodeId> forget;
  for (const auto& [node, row] : cycle.base) {
    // An open journal entry still refers to this node, so its row stays; replay_ops must have
    // filled the set before.
    if (cycle.journal_nodes.contains(node)) continue;
    const auto path = base_path_of(cycle.base, node, root);
    if (path && config_.exclusions.excludes(*path, row.kind == protocol::NodeKind::kFolder)) {
      forget.push_back(node);
    }
  }
  for (const protocol::NodeId& node : forget) {
    if (auto ok = db_.execute("DELETE FROM base WHERE node_id=?1", node.text()); !ok) return ok;
    if (auto ok = db_.execute("DELETE FROM content WHERE node_id=?1", node.text()); !ok) return ok;
    cycle.base.erase(node);
  }
  return {};
}

}  // namespace corvessa::engine::exec
