/*
 * Checks the routing of mass-change ids and the recount after a view is dropped. Fixed ids are
 * compared with the route they must give, then view ids built from a key and an engine id are
 * routed back, including keys that contain the separator or a percent sign. The last test removes
 * a repeated id and reads both counters.
 */
#include "service/fleet/mass_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::service::fleet {
namespace {

using Perimeter = MassChangeRoute::Perimeter;
using protocol::ChangeDirection;
using protocol::MassChangeKind;

TEST(RouteMassChangeTest, RoutesAtTheFirstBarAfterThePerimeterKey) {
  struct Case {
    std::string id;
    MassChangeRoute expected;
  };
  // The rows set the prefixes against near misses: "plesk" and "sh:7" have no bar, "plesky|a" has
  // a letter too many, and "x|ws:1|a" has its prefix in the wrong place, so these stay personal
  // with the id whole.
  const std::vector<Case> cases = {
      {"abc", {.perimeter = Perimeter::kPersonal, .engine_id = "abc"}},
      {"plesk|abc", {.perimeter = Perimeter::kPlesk, .engine_id = "abc"}},
      {"plesk", {.perimeter = Perimeter::kPersonal, .engine_id = "plesk"}},
      {"plesky|a", {.perimeter = Perimeter::kPersonal, .engine_id = "plesky|a"}},
      {"sh:7|a|b", {.perimeter = Perimeter::kShare, .perimeter_id = "7", .engine_id = "a|b"}},
      {"sh:7", {.perimeter = Perimeter::kPersonal, .engine_id = "sh:7"}},
      {"ws:abc|m1", {.perimeter = Perimeter::kSpace, .perimeter_id = "abc", .engine_id = "m1"}},
      {"ws:abc", {.perimeter = Perimeter::kPersonal, .engine_id = "ws:abc"}},
      {"x|ws:1|a", {.perimeter = Perimeter::kPersonal, .engine_id = "x|ws:1|a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(route_mass_change(c.id), c.expected) << c.id;
}

TEST(RouteMassChangeTest, AViewIdLeadsBackToItsEngine) {
  const std::vector<std::pair<std::string, MassChangeRoute>> cases = {
      {"personal", {.perimeter = Perimeter::kPersonal, .engine_id = "e|1"}},
      {"ws:42", {.perimeter = Perimeter::kSpace, .perimeter_id = "42", .engine_id = "e|1"}},
      {"sh:9", {.perimeter = Perimeter::kShare, .perimeter_id = "9", .engine_id = "e|1"}},
      {"plesk", {.perimeter = Perimeter::kPlesk, .engine_id = "e|1"}},
  };
  for (const auto& [key, route] : cases) {
    // The engine id "e|1" has a bar of its own, so a split at the last bar would fail here.
    EXPECT_EQ(route_mass_change(mass_change_view_id(key, "e|1")), route) << key;
  }
}

TEST(RouteMassChangeTest, AnyPerimeterIdFindsItsWayBack) {
  // "sh:7%7C" becomes "sh:7%257C|e|1"; without the escaped percent sign it would come back as
  // "7|".
  const std::vector<std::pair<std::string, MassChangeRoute>> cases = {
      {"ws:a|b", {.perimeter = Perimeter::kSpace, .perimeter_id = "a|b", .engine_id = "e|1"}},
      {"sh:|", {.perimeter = Perimeter::kShare, .perimeter_id = "|", .engine_id = "e|1"}},
      {"sh:7%7C", {.perimeter = Perimeter::kShare, .perimeter_id = "7%7C", .engine_id = "e|1"}},
      {"ws:%", {.perimeter = Perimeter::kSpace, .perimeter_id = "%", .engine_id = "e|1"}},
  };
  for (const auto& [key, route] : cases) {
    EXPECT_EQ(route_mass_change(mass_change_view_id(key, "e|1")), route) << key;
  }
  // Ordinary ids read as before.
  EXPECT_EQ(mass_change_view_id("ws:42", "m1"), "ws:42|m1");
  // Only the key is escaped, so the engine id's bar stays as it is.
  EXPECT_EQ(mass_change_view_id("sh:7", "a|b"), "sh:7|a|b");
}

MassChangeView view(std::string id, MassChangeKind kind, ChangeDirection direction,
                    std::vector<std::string> paths) {
  return {.id = std::move(id), .kind = kind, .direction = direction, .paths = std::move(paths)};
}

TEST(ForgetMassChangeTest, DropsEveryViewWithTheIdAndRecounts) {
  Shared shared;
  shared.mass_changes = {
      view("sh:9|x", MassChangeKind::kDelete, ChangeDirection::kUpload, {"a", "d/"}),
      view("b", MassChangeKind::kDelete, ChangeDirection::kUpload, {"b", ""}),
      view("sh:9|x", MassChangeKind::kDelete, ChangeDirection::kUpload, {"c"}),
      view("m", MassChangeKind::kModify, ChangeDirection::kUpload, {"e"}),
      view("d", MassChangeKind::kDelete, ChangeDirection::kDownload, {"f"}),
  };
  forget_mass_change(shared, "sh:9|x");
  // Both views with the id must go, 5 - 2 = 3; ASSERT stops the test before the indexing below
  // could run past the end.
  ASSERT_EQ(shared.mass_changes.size(), 3u);
  EXPECT_EQ(shared.mass_changes[0].id, "b");
  EXPECT_EQ(shared.mass_changes[1].id, "m");
  EXPECT_EQ(shared.status.pending_mass_changes, 3u);
  // Both come from "b", whose empty path counts as a file; the modification and the download add
  // nothing.
  EXPECT_EQ(shared.status.pending_deletes, 2u);
}

}  // namespace
}  // namespace corvessa::service::fleet
