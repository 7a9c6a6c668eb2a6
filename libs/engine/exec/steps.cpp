// The steps of the cycle whose full behaviour comes with the executor's
// later parts. Each does what the landed pieces allow and no more.
#include <utility>
#include <variant>

#include "engine/exec/engine.h"

namespace corvessa::engine::exec {

using plan::Action;

EngineResult<scan::SkipSet> Engine::selective_step(Cycle&, const protocol::NodeId&) {
  return scan::SkipSet{};
}

EngineResult<std::vector<Action>> Engine::upload_guard(std::vector<Action> actions, Cycle&) {
  return actions;
}

EngineResult<std::vector<Action>> Engine::mass_gate(std::vector<Action> actions, Cycle&) {
  return actions;
}

}  // namespace corvessa::engine::exec
