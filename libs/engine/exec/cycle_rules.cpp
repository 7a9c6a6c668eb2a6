/*
 * Times a periodic mark, strips server changes out of a plan and turns a finished cycle's counts
 * and flags into the engine's state. The first two write through their reference arguments, while
 * the last only reads. Nothing is kept here between calls, so the caller must hold on to the time
 * of the last mark.
 */
#include "engine/exec/cycle_rules.h"

namespace corvessa::engine::exec {

using events::EngineState;
using events::PauseReason;
using plan::Action;

bool daily_mark(std::optional<std::uint64_t>& last_ms, std::uint64_t now_ms,
                std::uint64_t period_ms) {
  if (!last_ms) {
    last_ms = now_ms;
    return false;
  }
  // A clock behind the mark gives 0; the plain unsigned difference would wrap to a huge value and
  // fire the mark.
  const std::uint64_t since = now_ms > *last_ms ? now_ms - *last_ms : 0;
  if (since < period_ms) return false;
  last_ms = now_ms;
  return true;
}

std::uint64_t drop_server_changes(std::vector<Action>& actions) {
  return std::erase_if(actions, [](const Action& action) {
    return action.is<Action::RemoteMove>() || action.is<Action::RemoteMkdir>() ||
           action.is<Action::Upload>() || action.is<Action::RemoteTrash>();
  });
}

EngineState end_state(const Cycle& cycle, const EndOfCycle& engine) {
  const bool nothing_left = cycle.deferred == 0 && cycle.scanning == 0;
  // Order is rank: the first match hides later reasons, so a pending mass change is shown before a
  // full quota.
  if (cycle.held > 0 && !engine.mass_protection) {
    return EngineState::Paused{PauseReason::kMassChangePending};
  }
  if (cycle.quota_full_seen || engine.quota_hold)
    return EngineState::Paused{PauseReason::kQuotaFull};
  // Both deadlines are exclusive: until 6, time 5 pauses and time 6 does not.
  if (engine.now_ms < engine.space_missing_until_ms) {
    return EngineState::Paused{PauseReason::kSpaceNotConfigured};
  }
  if (engine.now_ms < engine.storage_full_until_ms) {
    return EngineState::Paused{PauseReason::kStorageFull};
  }
  if (cycle.disk_full || engine.disk_full) return EngineState::Paused{PauseReason::kDiskFull};
  // The archive did not answer: nothing the cycle saw can be called done.
  if (cycle.network_errors > 0) return EngineState::Offline{};
  if (nothing_left && cycle.planned == 0 && cycle.held == 0) return EngineState::Idle{};
  // Held only by a rule the user chose to watch over: nothing to do meanwhile.
  if (nothing_left && cycle.held > 0 && cycle.planned == cycle.held) return EngineState::Idle{};
  // Finished work lands here too: planned 2 and done 2 gives Syncing, not Idle.
  return EngineState::Syncing{};
}

}  // namespace corvessa::engine::exec
