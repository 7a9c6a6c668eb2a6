#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.h"
#include "service/fleet/round.h"
#include "service/network.h"

// How long the service loop waits between rounds, and the gates that hold a
// round back. Everything here is a function of its arguments, so that the
// loop's timing can be checked without a clock or a server.
namespace corvessa::service::fleet {

// The loop's durations, in milliseconds, as the desktop layer sets them.
struct LoopTiming {
  // Identifies the network the computer is on; none when it cannot be read.
  std::function<std::optional<std::string>()> fingerprint = network::fingerprint;
  // Centre of the idle wait.
  std::uint64_t poll_base_ms = 30'000;
  // Half-width of the idle wait; a quarter of it is added to Retry-After and
  // maintenance waits.
  std::uint64_t poll_jitter_ms = 10'000;
  std::uint64_t backoff_cap_ms = 600'000;
  std::uint64_t full_scan_ms = 600'000;
  std::uint64_t full_scan_watch_limited_ms = 60'000;
  std::uint64_t ip_block_ms = 900'000;
  // Longest wait during an IP block, so that a network change is noticed.
  std::uint64_t ip_recheck_ms = 20'000;
  std::uint64_t legal_recheck_ms = 900'000;
  std::uint64_t legal_window_recheck_ms = 60'000;
  std::uint64_t legal_window_ms = 1'800'000;
};

// The longest the loop waits for anything, what the server asks included:
// one absurd delay must not hold the account until a restart.
inline constexpr std::uint64_t kLongestWaitMs = 3'600'000;

// Draws for the loop's jitter.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A value from 0 to `n` inclusive.
  virtual std::uint64_t draw(std::uint64_t n) = 0;
};

// splitmix64: cheap, and enough to keep many clients from polling in step.
// Not for secrets.
class SplitMix64 final : public RandomSource {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t draw(std::uint64_t n) override;

 private:
  std::uint64_t state_;
};

// The seed of the loop's generator from a wall-clock reading and the process
// id, so that clients started together still draw apart.
std::uint64_t loop_seed(timespec wall, std::uint32_t pid);
// The same for this process now.
std::uint64_t loop_seed_now();

// Rounds are suspended after the server refused this computer's address.
struct IpBlock {
  // The network at the denial; none when it could not be read.
  std::optional<std::string> fingerprint;
  // Monotonic instant at which the block ends.
  std::uint64_t until_ms = 0;
  friend bool operator==(const IpBlock&, const IpBlock&) = default;
};

// The part of the loop's state that its waits and gates read and write.
// Instants are monotonic milliseconds.
struct LoopState {
  // Consecutive failed rounds.
  std::uint32_t failure_streak = 0;
  // The next round runs every perimeter without asking whether it has news.
  bool sweep = true;
  // The personal perimeter stopped for a reason only the user can clear.
  bool terminal_stop = false;
  bool in_maintenance = false;
  // The personal perimeter waits for the legal documents to be accepted.
  bool legal_pending = false;
  std::optional<std::uint64_t> legal_recheck_at_ms;
  // End of the window the user opened by visiting the acceptance page.
  std::optional<std::uint64_t> legal_window_until_ms;
  std::optional<IpBlock> ip_block;
};

// A line for the log file; the loop writes it.
struct LogLine {
  std::string_view level;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

struct LoopNow {
  std::uint64_t monotonic_ms = 0;
  std::uint64_t unix_ms = 0;
};

// What follows a round.
struct RoundWait {
  std::uint64_t ms = 0;
  // When the status view promises the next attempt, in milliseconds since
  // 1970: only after a failed round, and only unless a remote wipe is now
  // requested.
  std::optional<std::uint64_t> next_retry_at_ms;
  std::vector<LogLine> log;
};

// The time-out of the loop's first receive.
std::uint64_t first_wait_ms(const LoopTiming& timing, RandomSource& random);

// The wait after a round's `outcome`; a stopped outcome is judged by the
// personal engine's `personal` state.
RoundWait wait_after_round(const RoundOutcome& outcome, const engine::events::EngineState& personal,
                           LoopState& state, const LoopTiming& timing, LoopNow now,
                           RandomSource& random);

// The wait after a round that ended early because the user paused or the
// personal perimeter needs the user; the status view shows no next attempt.
std::uint64_t held_wait_ms(LoopState& state, const LoopTiming& timing, RandomSource& random);

// Holds rounds back while the legal documents wait for acceptance: the
// time-out to receive again with instead of running the round, or none to go
// on. `acceptance_required` asks the server, only when a re-check is due; none
// when it cannot tell.
std::optional<std::uint64_t> legal_gate(
    LoopState& state, const LoopTiming& timing, std::uint64_t now_ms,
    const std::function<std::optional<bool>()>& acceptance_required);

struct IpGate {
  // Receive again with this time-out instead of running the round; none: go
  // on.
  std::optional<std::uint64_t> wait_ms;
  std::vector<LogLine> log;
};

// Holds rounds back during an IP block, which ends early when the network
// changes.
IpGate ip_gate(LoopState& state, const LoopTiming& timing, std::uint64_t now_ms);

}  // namespace corvessa::service::fleet
