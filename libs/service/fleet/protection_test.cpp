/*
 * Checks mass_protection over a table of thresholds and account kinds, comparing the whole result
 * each time.
 */
#include "service/fleet/protection.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvessa::service::fleet {
namespace {

TEST(MassProtectionTest, ClampsTheThresholdAndForcesConfirmationOutsidePersonalAccounts) {
  struct Case {
    std::uint64_t threshold;
    bool confirm;
    AccountKind kind;
    engine::exec::MassProtection expected;
  };
  // The thresholds lie on and just past both ends of 5..500: 4 gives 5 and 501 gives 500. The
  // user's false survives only in the personal rows; for the other kinds it comes out as true.
  const std::vector<Case> cases = {
      {0, false, AccountKind::kPersonal, {5, kBurstGapMs, false}},
      {4, true, AccountKind::kPersonal, {5, kBurstGapMs, true}},
      {5, false, AccountKind::kPersonal, {5, kBurstGapMs, false}},
      {120, false, AccountKind::kBusiness, {120, kBurstGapMs, true}},
      {500, false, AccountKind::kOrganization, {500, kBurstGapMs, true}},
      {501, false, AccountKind::kPublicAdmin, {500, kBurstGapMs, true}},
      {1'000, false, AccountKind::kUnknown, {500, kBurstGapMs, true}},
  };
  for (const Case& c : cases) {
    const ProtectionSettings settings{.delete_threshold = c.threshold,
                                      .confirm_deletes = c.confirm};
    EXPECT_EQ(mass_protection(settings, c.kind), c.expected) << c.threshold;
  }
}

}  // namespace
}  // namespace corvessa::service::fleet
