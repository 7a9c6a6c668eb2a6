/*
 * Merges two outcomes by ruling out cases in order: stopped and ok first, then failures, which
 * leaves two maintenance waits for the last line.
 */
#include "service/fleet/round_outcomes.h"

#include <algorithm>
#include <variant>

namespace corvessa::service::fleet {

RoundOutcome merge_outcome(const RoundOutcome& so_far, const RoundOutcome& next) {
  if (std::holds_alternative<RoundStopped>(so_far) || std::holds_alternative<RoundStopped>(next) ||
      std::holds_alternative<RoundOk>(next)) {
    return so_far;
  }
  if (std::holds_alternative<RoundOk>(so_far)) return next;
  const auto* failed = std::get_if<RoundFailed>(&so_far);
  const auto* next_failed = std::get_if<RoundFailed>(&next);
  // A wait of 30 and an absent one give 30; two absent ones stay absent.
  if (failed != nullptr && next_failed != nullptr) {
    // An absent Retry-After orders below every value.
    return RoundFailed{.retry_after_s =
                           std::max(failed->retry_after_s, next_failed->retry_after_s)};
  }
  if (failed != nullptr) return so_far;
  if (next_failed != nullptr) return next;
  // Both sides hold RoundMaintenance by now, so std::get cannot throw.
  return RoundMaintenance{.delay_ms = std::min(std::get<RoundMaintenance>(so_far).delay_ms,
                                               std::get<RoundMaintenance>(next).delay_ms)};
}

}  // namespace corvessa::service::fleet
