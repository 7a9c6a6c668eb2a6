#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/exec/cycle.h"
#include "engine/plan/action.h"

namespace corvessa::engine::exec {

// Whether `run_until_idle` stops after this cycle whatever came before: it
// ended early, left nothing to do or only mass-held changes, or completed
// nothing while paused for lack of space or quota or for a mass change.
bool ends_run(const Cycle& cycle, const events::EngineState& state);

// What a cycle that completed nothing leaves behind. When the next cycle
// leaves the same, with no new server change and no retry come due,
// another one would only repeat it.
struct Standstill {
  std::uint64_t plan = 0;
  std::uint64_t planned = 0;
  std::uint64_t deferred = 0;
  std::uint64_t scanning = 0;
  std::uint64_t held = 0;
  std::uint64_t postponed = 0;
  // The change cursor the cycle's remote refresh stored.
  std::optional<std::string> cursor;
  friend bool operator==(const Standstill&, const Standstill&) = default;
};

Standstill standstill(const Cycle& cycle, std::optional<std::string> cursor);

// Tells plans apart by every field of every action, and of the server's
// version of each file downloaded.
std::uint64_t plan_digest(const std::vector<plan::Action>& actions, const Cycle& cycle);

}  // namespace corvessa::engine::exec
