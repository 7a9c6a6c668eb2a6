#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "service/account/ransomware_source.h"
#include "service/fleet/account_refresh.h"
#include "service/fleet/fleet.h"
#include "service/fleet/round.h"
#include "service/fleet/wait_policy.h"

namespace corvessa::http {
class HttpSync;
}

namespace corvessa::service::fleet {

// What the service loop keeps between rounds besides the state its waits
// read. Instants are monotonic milliseconds.
struct RoundState {
  LoopState loop;
  AccountReads account;
  std::uint64_t next_full_scan_ms = 0;
  std::uint64_t daily_deadline_ms = 0;
  bool paused = false;
  // The watcher ran out of watches: full scans come more often.
  bool watch_limited = false;
  bool keychain_failure_logged = false;
  std::optional<account::RansomwareSource> ransomware;
  bool ransomware_list_applied = false;
};

// What a round works with besides the fleet.
struct RoundContext {
  // Absent in a service built without the HTTP client.
  http::HttpSync* client = nullptr;
  const LoopTiming& timing;
  const LogoOwner& owner;
  const LogoFetch& fetch;
};

// The round ended early: the server asked to wipe this computer, which is
// now under way.
struct RoundWiped {
  friend bool operator==(const RoundWiped&, const RoundWiped&) = default;
};
// The round ended early: the user paused, or the personal perimeter waits
// for the user.
struct RoundHeld {
  friend bool operator==(const RoundHeld&, const RoundHeld&) = default;
};

using RoundEnd = std::variant<RoundOutcome, RoundWiped, RoundHeld>;

// One pass over the account and every perimeter. A round that reaches an
// outcome has also done the bookkeeping every such round ends with; a held
// round has refreshed the snapshot as paused.
RoundEnd run_round(Fleet& fleet, RoundState& state, const RoundContext& context, LoopNow now);

}  // namespace corvessa::service::fleet
