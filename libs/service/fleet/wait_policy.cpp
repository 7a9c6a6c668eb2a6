/*
 * Computes how long the loop waits after each round and whether a gate holds the next one back.
 * `wait_after_round` picks a rule by outcome, and that rule both returns the wait and updates
 * `LoopState`. The gates act on that state later: a legal stop sets the instant that `legal_gate`
 * checks, and an IP denial stores the block that `ip_gate` checks. Sums and products built from
 * timings or server delays saturate, so an extreme value gives a long wait and not a wrapped short
 * one. Nothing here clears `in_maintenance` or `legal_pending`; that is left to the caller.
 */
#include "service/fleet/wait_policy.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/exec/deadline.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;
using engine::events::StopReason;
using engine::exec::saturating_add;
using engine::exec::saturating_mul;

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15;
constexpr unsigned kMaxBackoffExponent = 20;
// Idle waits after a stop are this many times longer.
constexpr std::uint64_t kStoppedSlowdown = 4;

// 20 to 40 s with the default timing.
std::uint64_t idle_wait_ms(const LoopTiming& timing, RandomSource& random) {
  // A jitter wider than the base stops at zero instead of wrapping: base 5000 and jitter 10000
  // give 0 to 15000 ms.
  const std::uint64_t low =
      timing.poll_base_ms > timing.poll_jitter_ms ? timing.poll_base_ms - timing.poll_jitter_ms : 0;
  const std::uint64_t high = saturating_add(timing.poll_base_ms, timing.poll_jitter_ms);
  return high > low ? low + random.draw(high - low) : low;
}

bool window_open(const LoopState& state, std::uint64_t now_ms) {
  // The end instant itself is already outside the window.
  return state.legal_window_until_ms && now_ms < *state.legal_window_until_ms;
}

std::uint64_t legal_interval_ms(const LoopState& state, const LoopTiming& timing,
                                std::uint64_t now_ms) {
  return window_open(state, now_ms) ? timing.legal_window_recheck_ms : timing.legal_recheck_ms;
}

// Stops that only the user can clear; rounds wait for "sync now".
bool is_terminal(const StopReason& reason) {
  return std::visit(
      [](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        return std::is_same_v<R, StopReason::DeviceRevoked> ||
               std::is_same_v<R, StopReason::DeviceWipe> ||
               std::is_same_v<R, StopReason::LoginRequired> ||
               std::is_same_v<R, StopReason::ClientTooOld> ||
               std::is_same_v<R, StopReason::ArchiveMoved>;
      },
      reason.variant());
}

std::string debug_optional(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : "None";
}

RoundWait after_ok(LoopState& state, const LoopTiming& timing, RandomSource& random) {
  state.failure_streak = 0;
  state.terminal_stop = false;
  state.legal_recheck_at_ms.reset();
  return {.ms = idle_wait_ms(timing, random)};
}

RoundWait after_maintenance(std::uint64_t asked_ms, LoopState& state, const LoopTiming& timing,
                            RandomSource& random) {
  // Capped before anything is derived from it, so the log line states the capped delay too.
  const std::uint64_t delay_ms = std::min(asked_ms, kLongestWaitMs);
  RoundWait wait;
  if (!state.in_maintenance) {
    wait.log.push_back(
        {logfile::kInfo,
         fmt::format("archivio in aggiornamento (manutenzione): nuovo tentativo fra {} s",
                     delay_ms / 1000)});
  }
  // With the default jitter the quarter is 2500 ms. A delay of 60 s becomes 60 to 62.5 s, one of
  // 299 s stops at 300 s, and one of 600 s stays exactly 600 s.
  const std::uint64_t quarter = timing.poll_jitter_ms / 4;
  const std::uint64_t jittered =
      quarter == 0 ? delay_ms : saturating_add(delay_ms, random.draw(quarter));
  // Jitter never pushes the wait past five minutes, but the engine's own
  // deadline is kept when it is later.
  wait.ms = std::min({std::max<std::uint64_t>(delay_ms, 300'000), jittered, kLongestWaitMs});
  state.failure_streak = 0;
  state.in_maintenance = true;
  state.sweep = true;
  state.terminal_stop = false;
  state.legal_recheck_at_ms.reset();
  return wait;
}

RoundWait after_failure(std::optional<std::uint64_t> retry_after_s, LoopState& state,
                        const LoopTiming& timing, LoopNow now, RandomSource& random) {
  // Stops at the maximum instead of wrapping to 0, which would make the subtraction below
  // underflow.
  if (state.failure_streak < std::numeric_limits<std::uint32_t>::max()) ++state.failure_streak;
  const unsigned exponent = std::min<unsigned>(state.failure_streak - 1, kMaxBackoffExponent);
  // With the defaults the bound is 30 s after the first failure, 60 s after the second and 480 s
  // after the fifth; the sixth would give 960 s and is capped at 600 s.
  const std::uint64_t bound = std::min(
      saturating_mul(timing.poll_base_ms, std::uint64_t{1} << exponent), timing.backoff_cap_ms);
  RoundWait wait;
  // Drawn from the whole range between one second and the bound, so clients that failed together
  // spread out.
  wait.ms = bound > 1000 ? 1000 + random.draw(bound - 1000) : bound;
  if (retry_after_s) {
    // Retry-After can only lengthen the wait: 120 asks for 120 to 122.5 s by default, and a longer
    // backoff still wins.
    const std::uint64_t asked = saturating_add(saturating_mul(*retry_after_s, 1000),
                                               random.draw(timing.poll_jitter_ms / 4));
    wait.ms = std::max(wait.ms, std::min(asked, kLongestWaitMs));
  }
  wait.log.push_back(
      {logfile::kWarn,
       fmt::format("ciclo non riuscito ({} di fila, Retry-After {}): nuovo tentativo fra {} ms",
                   state.failure_streak, debug_optional(retry_after_s), wait.ms)});
  // Wall-clock time, because this instant is shown to the user; the instants kept in the state are
  // monotonic.
  wait.next_retry_at_ms = saturating_add(now.unix_ms, wait.ms);
  state.sweep = true;
  state.terminal_stop = false;
  state.legal_recheck_at_ms.reset();
  return wait;
}

RoundWait after_stop(const EngineState& personal, LoopState& state, const LoopTiming& timing,
                     std::uint64_t now_ms, RandomSource& random) {
  RoundWait wait;
  const auto* stopped = personal.get_if<EngineState::Stopped>();
  if (stopped != nullptr && stopped->reason.get_if<StopReason::LegalAcceptanceRequired>()) {
    const std::uint64_t interval = legal_interval_ms(state, timing, now_ms);
    // Logged only on entering the condition, not at each re-check.
    if (!state.legal_pending) {
      wait.log.push_back(
          {logfile::kInfo,
           fmt::format("condizioni di servizio aggiornate da accettare sul sito: ricontrollo fra "
                       "{} s",
                       interval / 1000)});
    }
    state.failure_streak = 0;
    wait.ms = interval;
    // Arms `legal_gate`, which lets no round through before this instant.
    state.legal_recheck_at_ms = saturating_add(now_ms, interval);
    state.legal_pending = true;
    state.terminal_stop = false;
    state.sweep = true;
    return wait;
  }
  if (stopped != nullptr && stopped->reason.get_if<StopReason::IpNotAllowed>()) {
    if (!state.ip_block) {
      wait.log.push_back(
          {logfile::kWarn,
           fmt::format("accesso negato per indirizzo IP: nuovo tentativo fra {} min o al cambio "
                       "di rete",
                       timing.ip_block_ms / 60'000)});
    }
    // The fingerprint is taken now, so `ip_gate` can later tell whether the network has changed
    // since the denial.
    state.ip_block = IpBlock{.fingerprint = timing.fingerprint(),
                             .until_ms = saturating_add(now_ms, timing.ip_block_ms)};
    // 20 s by default, not the whole 15 minutes: the loop wakes early so that `ip_gate` can
    // compare networks.
    wait.ms = std::min(timing.ip_block_ms, timing.ip_recheck_ms);
    // No full round is due while blocked; `ip_gate` asks for one when it lifts the block.
    state.sweep = false;
    state.terminal_stop = false;
    return wait;
  }
  // Also when the engine no longer shows the stop its last cycle reported.
  state.terminal_stop = stopped != nullptr && is_terminal(stopped->reason);
  // 80 to 160 s with the default timing.
  wait.ms = saturating_mul(kStoppedSlowdown, idle_wait_ms(timing, random));
  state.sweep = true;
  return wait;
}

}  // namespace

std::uint64_t SplitMix64::draw(std::uint64_t n) {
  state_ += kGolden;
  // Mixing works on a copy, so the state itself only advances by the constant.
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  z ^= z >> 31;
  // n + 1 wraps to 0 for the whole range, which every value fills.
  return n == std::numeric_limits<std::uint64_t>::max() ? z : z % (n + 1);
}

std::uint64_t loop_seed(timespec wall, std::uint32_t pid) {
  std::uint64_t seed = kGolden;
  if (wall.tv_sec >= 0) {
    // A time before 1970 is left out, and the seed then rests on the constant and the process id.
    seed ^= static_cast<std::uint64_t>(wall.tv_sec) * 1'000'000'000 +
            static_cast<std::uint64_t>(wall.tv_nsec);
  }
  // The process id goes into the upper half, so two processes that read the same time still get
  // different seeds.
  return seed ^ (std::uint64_t{pid} << 32);
}

std::uint64_t loop_seed_now() {
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  return loop_seed(wall, static_cast<std::uint32_t>(::getpid()));
}

std::uint64_t first_wait_ms(const LoopTiming& timing, RandomSource& random) {
  // Up to 10 s by default, so clients started together do not all begin at once.
  return timing.poll_jitter_ms == 0 ? 0 : random.draw(timing.poll_jitter_ms);
}

RoundWait wait_after_round(const RoundOutcome& outcome, const EngineState& personal,
                           LoopState& state, const LoopTiming& timing, LoopNow now,
                           RandomSource& random) {
  if (std::holds_alternative<RoundOk>(outcome)) return after_ok(state, timing, random);
  if (const auto* maintenance = std::get_if<RoundMaintenance>(&outcome)) {
    return after_maintenance(maintenance->delay_ms, state, timing, random);
  }
  if (const auto* failed = std::get_if<RoundFailed>(&outcome)) {
    return after_failure(failed->retry_after_s, state, timing, now, random);
  }
  // Whatever is left counts as a stop. It gets the monotonic time, since the instants it stores
  // are compared with that clock.
  return after_stop(personal, state, timing, now.monotonic_ms, random);
}

std::uint64_t held_wait_ms(LoopState& state, const LoopTiming& timing, RandomSource& random) {
  // Disarms `legal_gate`, so an old re-check does not hold back the next round.
  state.legal_recheck_at_ms.reset();
  return idle_wait_ms(timing, random);
}

std::optional<std::uint64_t> legal_gate(
    LoopState& state, const LoopTiming& timing, std::uint64_t now_ms,
    const std::function<std::optional<bool>()>& acceptance_required) {
  if (!state.legal_recheck_at_ms) return std::nullopt;
  if (now_ms < *state.legal_recheck_at_ms) return *state.legal_recheck_at_ms - now_ms;
  // No answer counts as not required: the round then runs and finds out for itself.
  if (acceptance_required().value_or(false)) {
    // Chosen afresh each time, since the window may have opened or ended since the last check.
    const std::uint64_t interval = legal_interval_ms(state, timing, now_ms);
    state.legal_recheck_at_ms = saturating_add(now_ms, interval);
    return interval;
  }
  // The personal engine reports the condition again if it persists.
  state.sweep = true;
  return std::nullopt;
}

IpGate ip_gate(LoopState& state, const LoopTiming& timing, std::uint64_t now_ms) {
  if (!state.ip_block) return {};
  // Two unreadable fingerprints compare equal and keep the block; a change between readable and
  // unreadable counts as another network.
  const bool same_network = timing.fingerprint() == state.ip_block->fingerprint;
  IpGate gate;
  if (now_ms < state.ip_block->until_ms && same_network) {
    // Never sleeps past the end of the block: with 5 s left it waits 5 s, not the usual 20.
    gate.wait_ms = std::min(state.ip_block->until_ms - now_ms, timing.ip_recheck_ms);
    return gate;
  }
  if (!same_network) {
    gate.log.push_back(
        {logfile::kInfo, "rete cambiata: nuovo tentativo dopo l'accesso negato per indirizzo IP"});
  }
  // Reached when the block has run out or the network has changed; only the change is logged.
  state.ip_block.reset();
  state.sweep = true;
  return gate;
}

}  // namespace corvessa::service::fleet
