#pragma once

#include <cstdint>

#include "engine/exec/config.h"
#include "service/capabilities.h"
#include "service/protection.h"

namespace corvessa::service::fleet {

// The largest gap between two deletions of one burst.
inline constexpr std::uint64_t kBurstGapMs = 30'000;

// The user's deletion threshold brought into 5..500.
std::uint64_t clamp_delete_threshold(std::uint64_t threshold);

// The mass-change protection of the personal perimeter and of spaces. Only a
// personal account may switch the confirmation off.
engine::exec::MassProtection mass_protection(const ProtectionSettings& settings, AccountKind kind);

}  // namespace corvessa::service::fleet
