#include "service/fleet/round.h"

namespace corvessa::service::fleet {

RoundOutcome engine_round(engine::exec::Engine& engine) {
  using engine::events::EngineState;
  using engine::events::PauseReason;
  auto cycle = engine.run_until_idle(kRoundCycles);
  if (!cycle) return RoundFailed{};
  if (cycle->stopped) return RoundStopped{};
  // A network error may be counted without aborting the cycle.
  if (!cycle->aborted && cycle->network_errors == 0) return RoundOk{};
  const auto* paused = engine.state().get_if<EngineState::Paused>();
  if (paused != nullptr && paused->reason == PauseReason::kMaintenance) {
    return RoundMaintenance{.delay_ms = engine.retry_wait_ms().value_or(0)};
  }
  // A full disk is no trouble of the archive's: the usual wait, not a
  // growing one, so that room made is soon noticed.
  if (paused != nullptr && paused->reason == PauseReason::kDiskFull) return RoundOk{};
  return RoundFailed{};
}

}  // namespace corvessa::service::fleet
