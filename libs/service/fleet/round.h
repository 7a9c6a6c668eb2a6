#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "engine/exec/engine.h"

namespace corvessa::service::fleet {

// What one engine's round means to the service loop.
struct RoundOk {
  friend bool operator==(const RoundOk&, const RoundOk&) = default;
};
struct RoundFailed {
  std::optional<std::uint64_t> retry_after_s;
  friend bool operator==(const RoundFailed&, const RoundFailed&) = default;
};
struct RoundMaintenance {
  std::uint64_t delay_ms = 0;
  friend bool operator==(const RoundMaintenance&, const RoundMaintenance&) = default;
};
// The engine's state tells why.
struct RoundStopped {
  friend bool operator==(const RoundStopped&, const RoundStopped&) = default;
};
using RoundOutcome = std::variant<RoundOk, RoundFailed, RoundMaintenance, RoundStopped>;

// Cycles the most one round gives one engine.
inline constexpr unsigned kRoundCycles = 50;

// Runs the engine until it is idle and reduces what happened to an outcome;
// never fails.
RoundOutcome engine_round(engine::exec::Engine& engine);

}  // namespace corvessa::service::fleet
