#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/events.h"
#include "engine/exec/cycle.h"
#include "engine/plan/action.h"

// The decisions of the cycle that depend on nothing but their arguments.
namespace corvessa::engine::exec {

// Whether this cycle carries the daily mark; the first call only starts the
// period. `last_ms` is the time of the last mark.
bool daily_mark(std::optional<std::uint64_t>& last_ms, std::uint64_t now_ms,
                std::uint64_t period_ms);

// Without the write right nothing may change on the server: drops those
// actions and gives how many went.
std::uint64_t drop_server_changes(std::vector<plan::Action>& actions);

// What the engine knows beside the cycle when the cycle ends.
struct EndOfCycle {
  bool mass_protection = false;
  bool quota_hold = false;
  std::uint64_t now_ms = 0;
  std::uint64_t space_missing_until_ms = 0;
  std::uint64_t storage_full_until_ms = 0;
  // An item still waits for space on the local disk.
  bool disk_full = false;
};

// The state a cycle that ran to its end leaves the engine in.
events::EngineState end_state(const Cycle& cycle, const EndOfCycle& engine);

}  // namespace corvessa::engine::exec
