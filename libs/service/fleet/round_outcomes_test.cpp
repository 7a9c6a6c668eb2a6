/*
 * Checks merge_outcome first pair by pair against a table, then as a running fold over several
 * engines. The table gives most pairs of different kinds in both orders, because the two arguments
 * are not treated alike when one is a stop.
 */
#include "service/fleet/round_outcomes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvessa::service::fleet {
namespace {

// Spells an outcome with its wait for failure messages, so that "failed 30" and "failed" can be
// told apart. What matches none of the tests above the last line is a stop.
std::string name(const RoundOutcome& outcome) {
  if (std::holds_alternative<RoundOk>(outcome)) return "ok";
  if (const auto* failed = std::get_if<RoundFailed>(&outcome)) {
    return failed->retry_after_s ? "failed " + std::to_string(*failed->retry_after_s) : "failed";
  }
  if (const auto* maintenance = std::get_if<RoundMaintenance>(&outcome)) {
    return "maintenance " + std::to_string(maintenance->delay_ms);
  }
  return "stopped";
}

TEST(MergeOutcomeTest, CombinesEngineOutcomesByTheRoundTable) {
  struct Case {
    RoundOutcome so_far;
    RoundOutcome next;
    RoundOutcome merged;
  };
  // A failure without Retry-After. It still outweighs maintenance, but gives way to a failure that
  // names a wait.
  const RoundFailed bare{};
  // A maintenance wait of 0 is a real value, the shortest one, and not a missing wait: merged with
  // 20'000 it stays 0.
  const std::vector<Case> cases = {
      {RoundOk{}, RoundOk{}, RoundOk{}},
      {RoundOk{}, RoundFailed{30}, RoundFailed{30}},
      {RoundOk{}, RoundMaintenance{5'000}, RoundMaintenance{5'000}},
      {RoundFailed{30}, RoundOk{}, RoundFailed{30}},
      {RoundFailed{30}, RoundFailed{120}, RoundFailed{120}},
      {RoundFailed{120}, RoundFailed{30}, RoundFailed{120}},
      {RoundFailed{30}, bare, RoundFailed{30}},
      {bare, RoundFailed{30}, RoundFailed{30}},
      {bare, bare, bare},
      {RoundFailed{30}, RoundMaintenance{5'000}, RoundFailed{30}},
      {bare, RoundMaintenance{5'000}, bare},
      {RoundMaintenance{5'000}, RoundOk{}, RoundMaintenance{5'000}},
      {RoundMaintenance{5'000}, RoundFailed{30}, RoundFailed{30}},
      {RoundMaintenance{5'000}, bare, bare},
      {RoundMaintenance{20'000}, RoundMaintenance{5'000}, RoundMaintenance{5'000}},
      {RoundMaintenance{5'000}, RoundMaintenance{20'000}, RoundMaintenance{5'000}},
      {RoundMaintenance{0}, RoundMaintenance{20'000}, RoundMaintenance{0}},
      {RoundStopped{}, RoundOk{}, RoundStopped{}},
      {RoundStopped{}, RoundFailed{30}, RoundStopped{}},
      {RoundStopped{}, RoundMaintenance{5'000}, RoundStopped{}},
      // Only the personal engine stops a round.
      {RoundOk{}, RoundStopped{}, RoundOk{}},
      {RoundFailed{30}, RoundStopped{}, RoundFailed{30}},
      {RoundMaintenance{5'000}, RoundStopped{}, RoundMaintenance{5'000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_outcome(c.so_far, c.next), c.merged) << name(c.so_far) << " + " << name(c.next);
  }
}

// Folds a whole round, to show that the result does not depend on the failure coming first.
TEST(MergeOutcomeTest, AFailureAnywhereOutweighsMaintenanceElsewhere) {
  // Personal and space in maintenance, then a share failing without Retry-After.
  RoundOutcome round = RoundMaintenance{20'000};
  for (const RoundOutcome& next :
       std::vector<RoundOutcome>{RoundMaintenance{5'000}, RoundOk{}, RoundFailed{}, RoundOk{}}) {
    // The value goes from 20'000 to 5'000, stays there over the ok, turns into a failure, and the
    // last ok does not undo it.
    round = merge_outcome(round, next);
  }
  // The failure carries no wait: the maintenance delay is dropped, not turned into a Retry-After.
  EXPECT_EQ(round, RoundOutcome{RoundFailed{}});
}

}  // namespace
}  // namespace corvessa::service::fleet
