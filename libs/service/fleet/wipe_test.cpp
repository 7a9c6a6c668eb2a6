/*
 * Tests the two sources of a wipe order, a stored `DeviceWipe` stop and the client's own flag, and
 * then what announcing the wipe leaves behind. Each case opens a fleet on a fresh `FleetSetup` and
 * reads the answer from the fleet, the shared status, the notices heard or the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "http/testing/signed_in_client.h"
#include "service/fleet/fleet.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;
using engine::events::StopReason;
using testing::FleetSetup;

TEST(FleetWipeTest, APerimeterStoppedForWipeCountsOnlyWhenTheServerOffersIt) {
  struct Case {
    std::string name;
    // `nullopt` leaves the setup without server information, while false supplies information that
    // does not offer the wipe; a stored stop must be ignored in both.
    std::optional<bool> device_wipe;
    EngineState state;
    bool expected;
  };
  const EngineState wiped = EngineState::Stopped{StopReason::DeviceWipe{}};
  const std::vector<Case> cases = {
      {"no server information", std::nullopt, wiped, false},
      {"wipe not offered", false, wiped, false},
      {"wipe offered", true, wiped, true},
      {"another stop", true, EngineState::Stopped{StopReason::DeviceRevoked{}}, false},
      {"idle", true, EngineState::Idle{}, false},
  };
  for (const Case& c : cases) {
    FleetSetup setup;
    if (c.device_wipe) {
      setup.server.emplace();
      setup.server->device_wipe = c.device_wipe;
    }
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    setup.shared->update([&](Shared& s) {
      // The tested state sits beside an idle personal one, so looking only at the personal
      // perimeter would miss it.
      s.states = {{"personal", EngineState::Idle{}}, {"ws:abc", c.state}};
    });
    EXPECT_EQ(fleet->wipe_requested(nullptr), c.expected) << c.name;
  }
}

TEST(FleetWipeTest, TheClientsWipeOrderCountsWithoutServerInformation) {
  FleetSetup setup;
  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  http::testing::SignedInClient s;
  s.client->set_device_wipe_supported(true);
  // Supporting the wipe is not an order; the flag rises only after the refused account request
  // below.
  EXPECT_FALSE(fleet->wipe_requested(s.client.get()));

  s.gate.serve("GET", "/account", 403, R"({"error":{"code":"device_wipe","message":"w"}})");
  ASSERT_FALSE(s.client->account());
  EXPECT_TRUE(fleet->wipe_requested(s.client.get()));
}

TEST(FleetWipeTest, StartingTheWipeTellsTheSnapshotAndTheDesktop) {
  FleetSetup setup;
  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  // Drops anything heard while opening, so the single notice counted below comes from
  // `start_wipe`.
  setup.heard.clear();

  start_wipe(*fleet);
  EXPECT_TRUE(setup.shared->status().wipe_requested);
  ASSERT_EQ(setup.heard.size(), 1u);
  EXPECT_EQ(setup.heard[0].perimeter, std::nullopt);
  const auto* notice = std::get_if<ServiceNotice>(&setup.heard[0].body);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(std::holds_alternative<ServiceNotice::DeviceWipeRequested>(notice->variant()));
  EXPECT_EQ(setup
                .log_lines_with(
                    "AVVISO cancellazione a distanza chiesta dal server: sincronizzazione ferma")
                .size(),
            1u);
}

}  // namespace
}  // namespace corvessa::service::fleet
