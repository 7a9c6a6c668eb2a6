/*
 * Decides when a run of cycles is over. ends_run judges one cycle by its counters and the engine's
 * state, while standstill and plan_digest reduce a cycle to values that can be compared with those
 * of the next.
 */
#include "engine/exec/run_rule.h"

#include <functional>
#include <utility>

#include "engine/exec/fail_key.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineState;
using events::PauseReason;

bool paused_for_room(const EngineState& state) {
  const auto* paused = state.get_if<EngineState::Paused>();
  if (paused == nullptr) return false;
  switch (paused->reason) {
    case PauseReason::kQuotaFull:
    case PauseReason::kStorageFull:
    case PauseReason::kMassChangePending:
    case PauseReason::kSpaceNotConfigured:
    case PauseReason::kDiskFull:
      return true;
    case PauseReason::kMaintenance:
    case PauseReason::kUser:
      return false;
  }
  return false;
}

// The multiplication between values makes their order count; unsigned overflow simply wraps.
std::uint64_t mix(std::uint64_t digest, std::uint64_t value) {
  constexpr std::uint64_t kPrime = 0x100000001b3;
  return (digest ^ value) * kPrime;
}

}  // namespace

bool ends_run(const Cycle& cycle, const EngineState& state) {
  if (cycle.aborted || cycle.stopped) return true;
  if (cycle.planned == 0 && cycle.deferred == 0 && cycle.scanning == 0 && cycle.held == 0) {
    return true;
  }
  // With 4 planned and 4 held the run ends; with 4 planned and 3 held one action is still open and
  // it goes on.
  if (cycle.held > 0 && cycle.deferred == 0 && cycle.scanning == 0 && cycle.planned == cycle.held) {
    return true;
  }
  return cycle.done == 0 && paused_for_room(state);
}

Standstill standstill(const Cycle& cycle, std::optional<std::string> cursor) {
  return Standstill{.plan = cycle.plan_digest,
                    .planned = cycle.planned,
                    .deferred = cycle.deferred,
                    .scanning = cycle.scanning,
                    .held = cycle.held,
                    .postponed = cycle.postponed,
                    .cursor = std::move(cursor)};
}

std::uint64_t plan_digest(const std::vector<plan::Action>& actions, const Cycle& cycle) {
  std::uint64_t digest = 0xcbf29ce484222325;
  for (const plan::Action& action : actions) {
    const std::optional<FailKey> key = failure_key(action, cycle);
    // The action's kind is mixed in even without a key, so such an action still changes the
    // digest. std::hash may give other values in another process, so digests are only comparable
    // within one.
    digest = mix(digest, action.variant().index());
    if (key) digest = mix(digest, std::hash<std::string>{}(key->label));
  }
  return digest;
}

}  // namespace corvessa::engine::exec
