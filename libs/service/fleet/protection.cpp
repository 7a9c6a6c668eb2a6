/*
 * Turns the user's protection settings into the engine's, with the threshold held in range and
 * confirmation forced outside personal accounts.
 */
#include "service/fleet/protection.h"

#include <algorithm>

namespace corvessa::service::fleet {

std::uint64_t clamp_delete_threshold(std::uint64_t threshold) {
  // 4 becomes 5, 501 becomes 500.
  return std::clamp<std::uint64_t>(threshold, 5, 500);
}

engine::exec::MassProtection mass_protection(const ProtectionSettings& settings, AccountKind kind) {
  return {.delete_threshold = clamp_delete_threshold(settings.delete_threshold),
          .burst_gap_ms = kBurstGapMs,
          .confirm_deletes = kind != AccountKind::kPersonal || settings.confirm_deletes};
}

}  // namespace corvessa::service::fleet
