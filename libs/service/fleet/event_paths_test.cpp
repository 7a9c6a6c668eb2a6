/*
 * Checks map_event_paths with a table of events before and after mapping. Paths are moved under a
 * space's folder, as they would be when an engine's relative paths are shown relative to the root.
 * Whole events are compared, so a path left unmapped fails a case just as a changed id, count or
 * bare name does.
 */
#include "service/fleet/event_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/layout/naming.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::RestrictedAction;

// The mapping used by all cases: "docs/a.txt" becomes "Spazi di lavoro/Team/docs/a.txt". An empty
// path becomes the folder itself with no slash at the end, and a leading slash is not doubled.
std::string in_team(const std::string& path) {
  return layout::join_rel("Spazi di lavoro/Team", path);
}

TEST(MapEventPathsTest, RewritesExactlyThePathFields) {
  struct Case {
    EngineEvent in;
    EngineEvent out;
  };
  // The cases cover events with one path, with two, with lists, and with none. An absent conflict
  // copy must stay absent and empty lists must stay empty, not turn into the bare prefix.
  // `new_name` is a bare name and `aside` an absolute path, so both come back as they were.
  // Scanning with an empty path stands for the engine's root and maps to the folder, and "/a" maps
  // to the same path as "a".
  const std::vector<Case> cases = {
      {EngineEvent::Conflict{.path = "docs/a.txt", .conflict_copy = "docs/b.txt"},
       EngineEvent::Conflict{.path = "Spazi di lavoro/Team/docs/a.txt",
                             .conflict_copy = "Spazi di lavoro/Team/docs/b.txt"}},
      {EngineEvent::ReadOnlyViolation{.path = "a", .conflict_copy = std::nullopt},
       EngineEvent::ReadOnlyViolation{.path = "Spazi di lavoro/Team/a",
                                      .conflict_copy = std::nullopt}},
      {EngineEvent::ReadOnlyViolation{.path = "a", .conflict_copy = "b"},
       EngineEvent::ReadOnlyViolation{.path = "Spazi di lavoro/Team/a",
                                      .conflict_copy = "Spazi di lavoro/Team/b"}},
      {EngineEvent::IncompatibleName{.remote_path = "x:y",
                                     .issue = platform::NameIssue::ControlChar{},
                                     .remote_parent_id = "7"},
       EngineEvent::IncompatibleName{.remote_path = "Spazi di lavoro/Team/x:y",
                                     .issue = platform::NameIssue::ControlChar{},
                                     .remote_parent_id = "7"}},
      {EngineEvent::MassChangePending{.id = "3",
                                      .count = 2,
                                      .sample_paths = {"a", "b"},
                                      .shared_folders = {"c"},
                                      .paths = {"a", "b"}},
       EngineEvent::MassChangePending{
           .id = "3",
           .count = 2,
           .sample_paths = {"Spazi di lavoro/Team/a", "Spazi di lavoro/Team/b"},
           .shared_folders = {"Spazi di lavoro/Team/c"},
           .paths = {"Spazi di lavoro/Team/a", "Spazi di lavoro/Team/b"}}},
      {EngineEvent::MassChangePending{.id = "4"}, EngineEvent::MassChangePending{.id = "4"}},
      {EngineEvent::UploadGuardTriggered{.modified = 5, .sample_paths = {"z"}},
       EngineEvent::UploadGuardTriggered{.modified = 5,
                                         .sample_paths = {"Spazi di lavoro/Team/z"}}},
      {EngineEvent::RenamedToExcluded{.path = "d/x.tmp", .new_name = "x.tmp"},
       EngineEvent::RenamedToExcluded{.path = "Spazi di lavoro/Team/d/x.tmp", .new_name = "x.tmp"}},
      {EngineEvent::RoleRestricted{.path = "/a", .action = RestrictedAction::kDelete},
       EngineEvent::RoleRestricted{.path = "Spazi di lavoro/Team/a",
                                   .action = RestrictedAction::kDelete}},
      {EngineEvent::LocalCopySetAside{.path = "a", .aside = "/home/u/aside/a"},
       EngineEvent::LocalCopySetAside{.path = "Spazi di lavoro/Team/a",
                                      .aside = "/home/u/aside/a"}},
      {EngineEvent::CrossPerimeterMove{.path = "a", .waiting = true},
       EngineEvent::CrossPerimeterMove{.path = "Spazi di lavoro/Team/a", .waiting = true}},
      {EngineEvent::Scanning{.path = ""}, EngineEvent::Scanning{.path = "Spazi di lavoro/Team"}},
      {EngineEvent::StateChanged{.state = EngineState::Idle{}},
       EngineEvent::StateChanged{.state = EngineState::Idle{}}},
      {EngineEvent::SpaceFreed{.files = 1, .bytes = 2},
       EngineEvent::SpaceFreed{.files = 1, .bytes = 2}},
  };
  for (const Case& c : cases) {
    // The variant index in the message tells which event type failed.
    EXPECT_EQ(map_event_paths(c.in, in_team), c.out) << c.in.variant().index();
  }
}

}  // namespace
}  // namespace corvessa::service::fleet
