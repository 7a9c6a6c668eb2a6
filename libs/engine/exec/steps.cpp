// The steps of the cycle whose full behaviour comes with the executor's
// later parts. Each does what the landed pieces allow and no more.
#include <utility>
#include <variant>

#include "engine/exec/engine.h"

namespace corvessa::engine::exec {

using plan::Action;

EngineResult<void> Engine::recover_intents() { return {}; }

EngineResult<void> Engine::cleanup_staging(const scan::LocalScan&) { return {}; }

EngineResult<void> Engine::handle_notes(Cycle&, const std::vector<plan::Note>&) { return {}; }

// Until these steps are built their actions stay for a later cycle.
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
