#pragma once

#include <cstdint>
#include <optional>

#include "service/commands.h"
#include "service/fleet/fleet.h"
#include "service/fleet/service_round.h"
#include "service/fleet/wait_policy.h"

namespace corvessa::service::fleet {

// The service loop's state that its commands change.
struct LoopFlags {
  RoundState round;
  // A remote wipe is under way: messages are still served, rounds no more.
  bool stopped_for_wipe = false;
  // The next round goes ahead without asking about the legal documents.
  bool skip_legal_recheck = false;
};

// What the loop does after a message.
struct AfterMessage {
  enum class Next : std::uint8_t { kRound, kReceive, kShutdown };
  Next next = Next::kRound;
  // With kReceive: the time-out of that receive.
  std::uint64_t wait_ms = 0;
};

// Applies one command of the desktop layer to the fleet and the loop's
// state. `now_ms` is monotonic.
AfterMessage apply_command(Fleet& fleet, LoopFlags& flags, const LoopTiming& timing,
                           std::uint64_t now_ms, const Command& command);

}  // namespace corvessa::service::fleet
