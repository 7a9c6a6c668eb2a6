#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/workspace.h"
#include "service/fleet/fleet.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::testing {

// A space as the server lists it, with full rights, rooted where every
// `MemoryArchive` has its root.
inline protocol::WorkspaceInfo listed_space(std::string id, std::string name,
                                            std::string cursor = "c1") {
  protocol::WorkspaceInfo space;
  space.id = std::move(id);
  space.name = std::move(name);
  space.role = protocol::WorkspaceRole::kEditor;
  space.permissions.remove = true;
  space.permissions.move = true;
  space.root_id = protocol::NodeId("1");
  space.cursor = protocol::Cursor(std::move(cursor));
  return space;
}

// An open fleet of a signed-in account whose root carries its owner marker,
// whose account has been read with spaces on, and whose spaces the server
// lists as each test scripts:
//
//   list({listed_space("7", "Team")});
//   fleet().sync_workspaces();
class SpaceFleetTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kSpaces = "Spazi di lavoro";
  static constexpr std::string_view kAside = "Spazi di lavoro/Non più sincronizzati";

  void SetUp() override {
    setup.mark_root();
    setup.serve_spaces();
    auto opened = setup.open();
    ASSERT_TRUE(opened.has_value());
    fleet_.emplace(std::move(*opened));
    fleet().workspaces_enabled = true;
    fleet().account_seen = true;
    fleet().personal_pass_done = true;
  }

  fleet::Fleet& fleet() { return *fleet_; }

  void list(std::vector<protocol::WorkspaceInfo> spaces) {
    setup.archive->answers().list_workspaces.push(protocol::WorkspaceList{std::move(spaces)});
  }
  // The organisation's default for new spaces, as the next account read gives it.
  void default_sync(std::optional<bool> on) {
    auto account = setup.archive->account();
    ASSERT_TRUE(account.has_value());
    account->workspaces_default_sync = on;
    setup.archive->answers().account.push(std::move(*account));
  }
  // Selected, foldered and opened in one round.
  void open_space(const protocol::WorkspaceInfo& space) {
    fleet().layout.choose(space.id, true);
    list({space});
    ASSERT_EQ(fleet().sync_workspaces(), std::nullopt);
    ASSERT_TRUE(fleet().spaces.contains(space.id));
  }

  std::string space_db(std::string_view id) const {
    return setup.state_dir() + "/spazi/" + std::string(id) + ".db";
  }

  FleetSetup setup;
  std::optional<fleet::Fleet> fleet_;
};

}  // namespace corvessa::service::testing
