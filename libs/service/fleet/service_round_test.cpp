#include "service/fleet/service_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/testing/memory_archive.h"
#include "service/layout/naming.h"
#include "service/testing/space_fleet.h"

namespace corvessa::service::fleet {
namespace {

using engine::testing::MemoryArchive;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using testing::listed_space;

constexpr std::uint64_t kFar = std::uint64_t{1} << 60;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

ClientError server_error(ErrorCode code, std::optional<std::uint64_t> retry_after_s = {}) {
  return ClientError::api(ApiError{.code = code, .retry_after_s = retry_after_s});
}

class ServiceRoundTest : public testing::SpaceFleetTest {
 protected:
  // A round between two others: nothing is due but what the test makes due.
  RoundEnd round() {
    state.loop.sweep = false;
    return run_round(fleet(), state, context, LoopNow{.monotonic_ms = 1000, .unix_ms = now_ms()});
  }

  LoopTiming timing;
  LogoOwner owner;
  LogoFetch fetch;
  RoundContext context{.client = nullptr, .timing = timing, .owner = owner, .fetch = fetch};
  RoundState state{
      .account = {.next_at_ms = kFar}, .next_full_scan_ms = kFar, .daily_deadline_ms = kFar};
};

TEST_F(ServiceRoundTest, ARateLimitedCursorProbeFailsTheRoundWithoutRunningEngines) {
  setup.archive->put_file("nuovo.txt", "dal server");
  setup.archive->answers().latest_cursor.push(server_error(ErrorCode::kRateLimited, 30));

  EXPECT_EQ(round(), RoundEnd(RoundOutcome(RoundFailed{.retry_after_s = 30})));
  EXPECT_FALSE(setup.dir.exists("radice/nuovo.txt"));
}

TEST_F(ServiceRoundTest, AnEvictingSpaceWithUnsynchronisedFilesIsSetAsideNotDeleted) {
  open_space(listed_space("7", "Team"));
  setup.dir.write("radice/Spazi di lavoro/Team/bozza.txt", "mai caricata");
  fleet().layout.evicting.insert("7");

  ASSERT_TRUE(std::holds_alternative<RoundOutcome>(round()));

  const std::string aside = std::string(kAside) + "/Team (" + layout::today(now_ms()) + ")";
  EXPECT_EQ(setup.dir.read("radice/" + aside + "/bozza.txt"), "mai caricata");
  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_FALSE(fleet().spaces.contains("7"));
  EXPECT_TRUE(fleet().layout.evicting.empty());
}

TEST_F(ServiceRoundTest, APausedRoundOnlyRefreshesTheSnapshot) {
  setup.archive->put_file("nuovo.txt", "dal server");
  state.paused = true;
  state.loop.sweep = true;

  EXPECT_EQ(run_round(fleet(), state, context, LoopNow{.monotonic_ms = 1000}),
            RoundEnd(RoundHeld{}));
  EXPECT_FALSE(setup.dir.exists("radice/nuovo.txt"));
  EXPECT_TRUE(setup.shared->update([](const Shared& s) { return s.status.paused; }));
}

}  // namespace
}  // namespace corvessa::service::fleet
