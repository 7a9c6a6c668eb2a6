// The steps of the cycle whose full behaviour comes with the executor's
// later parts. Each does what the landed pieces allow and no more.
#include <utility>
#include <variant>

#include "engine/exec/engine.h"
#include "engine/journal.h"

namespace corvessa::engine::exec {

using plan::Action;

EngineResult<void> Engine::recover_intents() { return {}; }

// Hands what the journal still holds to the planner, so that it plans
// nothing over an operation in flight.
EngineResult<void> Engine::replay_ops(Cycle& cycle) {
  auto ops = db::op_load(db_);
  if (!ops) return std::unexpected(std::move(ops.error()));
  for (const db::PendingOp& op : *ops) {
    std::visit(
        [&](const auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<T, db::OpKind::CreateFolder>) {
            cycle.journal_paths.insert(kind.local_path);
          } else if constexpr (std::is_same_v<T, db::OpKind::Upload>) {
            cycle.journal_paths.insert(kind.local_path);
            cycle.journal_file_ids.insert(kind.stat.file_id);
            cycle.journal_hashes.insert(kind.sha256);
          } else {
            cycle.journal_nodes.insert(kind.node);
          }
        },
        op.kind.op);
  }
  return {};
}

EngineResult<scan::SkipSet> Engine::selective_step(Cycle&, const protocol::NodeId&) {
  return scan::SkipSet{};
}

EngineResult<void> Engine::cleanup_staging(const scan::LocalScan&) { return {}; }

EngineResult<void> Engine::handle_notes(Cycle&, const std::vector<plan::Note>&) { return {}; }

EngineResult<std::vector<Action>> Engine::upload_guard(std::vector<Action> actions, Cycle&) {
  return actions;
}

EngineResult<std::vector<Action>> Engine::mass_gate(std::vector<Action> actions, Cycle&) {
  return actions;
}

// Until these steps are built their actions stay for a later cycle, and a
// journalled operation stays in the journal, where the planner sees it.
Outcome Engine::conflict_copy(const Action::ConflictCopy&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

EngineResult<bool> Engine::last_conflict_is_moving(const std::set<protocol::NodeId>&) {
  return false;
}

Outcome Engine::local_move(const Action::LocalMove&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

Outcome Engine::local_delete(const Action::LocalDelete&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

Outcome Engine::local_rmdir(const Action::LocalRmdir&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

Outcome Engine::run_op(const db::PendingOp&, Cycle&) { return std::unexpected(Fail::Item{}); }

EngineResult<void> Engine::deny_trash(const protocol::NodeId&, const platform::RelPath&, Cycle&) {
  return {};
}

std::expected<std::optional<std::string>, Fail> Engine::trash_operation(const platform::RelPath&,
                                                                        Cycle&) {
  return std::nullopt;
}

Outcome Engine::download_inline(const Action::Download&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

Outcome Engine::upload_inline(const Action::Upload&, Cycle&) {
  return std::unexpected(Fail::Item{});
}

Outcome Engine::execute_transfers(std::span<const Action> batch, Cycle& cycle) {
  cycle.deferred += batch.size();
  return {};
}

}  // namespace corvessa::engine::exec
