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

// Nothing is carried out yet: the action stays for a later cycle.
Outcome Engine::execute(const Action&, Cycle&) { return std::unexpected(Fail::Item{}); }

Outcome Engine::execute_transfers(std::span<const Action> batch, Cycle& cycle) {
  cycle.deferred += batch.size();
  return {};
}

}  // namespace corvessa::engine::exec
