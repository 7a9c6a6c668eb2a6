#pragma once

#include <cstdint>
#include <vector>

#include "service/fleet/wait_policy.h"

namespace corvessa::service::testing {

// Draws always at one end of the asked range, so that a test sees the bounds
// of a random wait; records every range asked.
class FixedDraws final : public fleet::RandomSource {
 public:
  enum class End { kLowest, kHighest };

  explicit FixedDraws(End end) : end_(end) {}

  std::uint64_t draw(std::uint64_t n) override {
    asked_.push_back(n);
    return end_ == End::kLowest ? 0 : n;
  }

  // The upper bound of every draw so far, in order.
  const std::vector<std::uint64_t>& asked() const { return asked_; }

 private:
  End end_;
  std::vector<std::uint64_t> asked_;
};

}  // namespace corvessa::service::testing
