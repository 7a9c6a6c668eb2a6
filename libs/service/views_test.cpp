/*
 * Pins the JSON text of the service's views and how the shared state behind them is read and
 * changed. The JSON checks fill a view by hand, or build it from protocol data or the initial
 * state, then pass it through one compact writer and compare the whole string, so a renamed or
 * reordered key fails. Fields a test leaves unset show up in the expected text with their
 * defaults, which are thereby pinned too. The shared-state tests go through a snapshot holder:
 * update runs a callable on the state, and the readers give back values.
 */
#include "service/views.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "service/shared.h"

namespace corvessa::service {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;
using protocol::WorkspaceRole;

// Gives JSON with no spaces or line breaks between tokens, as the expected strings are written, so
// a plain string comparison is enough.
template <class T>
std::string compact(const T& view) {
  return json::write_compact(json::to_value(view));
}

// The stretch of the status JSON between "perimeters" and "account_kind" while no section has
// data. It starts with a key and ends with a comma, so it fits only in the middle of an object.
constexpr std::string_view kEmptySections =
    R"json("workspaces":{"available":false,"disabled":false,"folder_name":null,)json"
    R"json("archive_name":null,"spaces":[],"archived":[]},)json"
    R"json("shares":{"available":false,"folder_name":null,"aside_folder":null,"shares":[]},)json"
    R"json("plesk_backup":{"available":false,"selected":false,"ask_continue":false,"size":0,)json"
    R"json("files":0,"folder":null,"aside_folder":null,"no_space":null},)json";

// Values not yet known, such as the quotas, start as null rather than 0, while counts start at 0
// and lists at [].
TEST(SharedTest, InitialStatusBeforeTheFirstRound) {
  protocol::ServerInfo server;
  server.account_settings_url = "https://archivio.example/impostazioni";
  // The second argument becomes "logo"; the absent third one becomes a null "logo_dark".
  const Snapshot snapshot(Shared::initial(&server, "hash-chiaro", std::nullopt));
  EXPECT_EQ(
      compact(snapshot.status()),
      std::string(R"json({"state":{"state":"syncing"},"paused":false,"quota_used":null,)json"
                  R"json("quota_total":null,"pending_mass_changes":0,"next_retry_at_ms":null,)json"
                  R"json("local_watch_limited":false,"account":null,"perimeters":[],)json") +
          std::string(kEmptySections) +
          R"json("account_kind":"unknown","upload_guard":null,"capabilities":null,)json"
          R"json("pending_deletes":0,"account_settings_url":"https://archivio.example/impostazioni",)json"
          R"json("logo":"hash-chiaro","logo_dark":null,"wipe_requested":false,"first_choice":false,)json"
          R"json("progress":null})json");
  EXPECT_EQ(compact(snapshot.selection()),
            R"json({"first_choice":false,"ready":false,"folders":[],"root_files_size":0,)json"
            R"json("root_files":0,"total_size":0,"total_files":0,"total_local":0,)json"
            R"json("workspaces_available":false,"spaces":[],"free_disk":null})json");
  EXPECT_TRUE(snapshot.pending_mass_changes().empty());
  // A null server is accepted and leaves the settings address unset.
  EXPECT_EQ(Shared::initial(nullptr, std::nullopt, std::nullopt).status.account_settings_url,
            std::nullopt);
}

// The join puts the writer's changes before the reads, so the results do not depend on timing.
TEST(SharedTest, ReadersCopyWhatWritersLeft) {
  Snapshot snapshot(Shared::initial(nullptr, std::nullopt, std::nullopt));
  std::thread writer([&] {
    snapshot.update([](Shared& shared) {
      shared.status.paused = true;
      shared.mass_changes.push_back({.id = "ws:7|m1", .perimeter = "ws:7"});
      shared.states.emplace("personal", EngineState::Idle{});
    });
  });
  writer.join();
  StatusView status = snapshot.status();
  EXPECT_TRUE(status.paused);
  // Changes the local copy only: the next status() still reads true.
  status.paused = false;
  EXPECT_TRUE(snapshot.status().paused);
  ASSERT_EQ(snapshot.pending_mass_changes().size(), 1u);
  EXPECT_EQ(snapshot.pending_mass_changes()[0].id, "ws:7|m1");
  // update hands back what its callable returns, here 1 for the single state emplaced by the
  // writer.
  EXPECT_EQ(snapshot.update([](Shared& shared) { return shared.states.size(); }), 1u);
}

// Base account for the tests below, which override what they check. Its quota is limited, 5 used
// of 100, and it sets neither an organization nor groups.
protocol::AccountStatus account() {
  protocol::AccountStatus a;
  a.email = "anna@example.it";
  a.display_name = "Anna Rossi";
  a.tenant = {.id = "12", .name = "Comune di Lecco"};
  a.sync_enabled = true;
  a.quota = {.used = 5, .total = 100};
  a.features = {"shared", "trash"};
  return a;
}

// Outer spaces are trimmed, and text made only of spaces counts as missing. So g1's label becomes
// null, g2 with its blank name is left out of the list, and g3's " Responsabile " loses its
// spaces. The quota object has no "unlimited" key while that flag is unset.
TEST(AccountViewTest, FromAccount) {
  protocol::AccountStatus a = account();
  a.organization = "  Comune di Lecco ";
  a.groups = {
      {.id = "g1", .name = " Ufficio tecnico ", .role = WorkspaceRole::kEditor, .role_label = "  "},
      {.id = "g2", .name = "   "},
      {.id = "g3", .name = "Anagrafe", .role_label = " Responsabile "}};
  EXPECT_EQ(compact(AccountView::from(a)),
            R"json({"email":"anna@example.it","display_name":"Anna Rossi",)json"
            R"json("tenant_name":"Comune di Lecco","sync_enabled":true,"quota_used":5,)json"
            R"json("quota_total":100,"organization":"Comune di Lecco","groups":[)json"
            R"json({"id":"g1","name":"Ufficio tecnico","role":"editor","role_label":null},)json"
            R"json({"id":"g3","name":"Anagrafe","role":null,"role_label":"Responsabile"}],)json"
            R"json("quota":{"used":5,"total":100},"features":["shared","trash"]})json");
}

// An unlimited quota clears the flat quota_total, so 1000 cannot pass for a limit there, while the
// nested quota keeps the total and gains "unlimited":true. An organization of three spaces becomes
// null.
TEST(AccountViewTest, UnlimitedQuotaAndBlankOrganization) {
  protocol::AccountStatus a = account();
  a.quota = {.used = 7, .total = 1000, .unlimited = true};
  a.organization = "   ";
  const AccountView view = AccountView::from(a);
  EXPECT_EQ(view.quota_total, std::nullopt);
  EXPECT_EQ(view.organization, std::nullopt);
  EXPECT_EQ(view.quota.total, 1000u);
  EXPECT_EQ(
      compact(view),
      R"json({"email":"anna@example.it","display_name":"Anna Rossi",)json"
      R"json("tenant_name":"Comune di Lecco","sync_enabled":true,"quota_used":7,)json"
      R"json("quota_total":null,"organization":null,"groups":[],)json"
      R"json("quota":{"used":7,"total":1000,"unlimited":true},"features":["shared","trash"]})json");
}

// Enums are written as lower-case words, and a paused state carries its reason inside the state
// object.
TEST(ViewsTest, CompactJson) {
  EXPECT_EQ(compact(PerimeterView{.perimeter = "ws:7",
                                  .workspace_id = "7",
                                  .name = "Progetti",
                                  .folder = "Spazi di lavoro/Progetti",
                                  .role = WorkspaceRole::kContributor,
                                  .state = EngineState::Paused{PauseReason::kUser},
                                  .pending_mass_changes = 2}),
            R"json({"perimeter":"ws:7","workspace_id":"7","share_id":null,"name":"Progetti",)json"
            R"json("folder":"Spazi di lavoro/Progetti","role":"contributor","role_label":null,)json"
            R"json("state":{"state":"paused","reason":"user"},"pending_mass_changes":2})json");
  EXPECT_EQ(
      compact(WorkspacesView{.available = true,
                             .folder_name = "Spazi di lavoro",
                             .spaces = {{.id = "7",
                                         .name = "Progetti",
                                         .role = WorkspaceRole::kAdmin,
                                         .selected = true,
                                         .can_delete = true}},
                             .archived = {{.id = "8",
                                           .name = "Vecchio",
                                           .path = "Spazi di lavoro/Non più sincronizzati/Vecchio",
                                           .reason = layout::ArchiveReason::kDeselected,
                                           .at_ms = 1700000000000}}}),
      R"json({"available":true,"disabled":false,"folder_name":"Spazi di lavoro",)json"
      R"json("archive_name":null,"spaces":[{"id":"7","name":"Progetti","role":"admin",)json"
      R"json("role_label":null,"selected":true,"folder":null,"can_delete":true,)json"
      R"json("can_move":false,"can_restore":false}],"archived":[{"id":"8","name":"Vecchio",)json"
      R"json("path":"Spazi di lavoro/Non più sincronizzati/Vecchio","reason":"deselected",)json"
      R"json("at_ms":1700000000000}]})json");
  // Counters left unset are written as 0, but an unset URL as null.
  EXPECT_EQ(
      compact(UploadGuardView{.ransomware = 3, .reported = true, .paths = {"a.docx.locked"}}),
      R"json({"modified":0,"suspicious":0,"ransomware":3,"encrypted":0,"reported":true,)json"
      R"json("restore_point_url":null,"restore_point_known":false,"paths":["a.docx.locked"]})json");
  // The unset shared_folders is written as an empty list, neither null nor left out.
  EXPECT_EQ(
      compact(MassChangeView{.id = "sh:3|m2",
                             .kind = protocol::MassChangeKind::kModify,
                             .direction = protocol::ChangeDirection::kDownload,
                             .paths = {"x/y.txt"},
                             .perimeter = "sh:3",
                             .space = "Foto (di Anna)"}),
      R"json({"id":"sh:3|m2","kind":"modify","direction":"download","paths":["x/y.txt"],)json"
      R"json("perimeter":"sh:3","space":"Foto (di Anna)","shared_folders":[],"whole_folder":false})json");
  // free_disk is 2^64-1, the largest unsigned 64-bit value; passing through a double would turn it
  // into 18446744073709551616. An unset file count is 0 for a folder but null for a space. Folders
  // form a flat list: f2 names f1 as its parent instead of being nested in it.
  EXPECT_EQ(
      compact(SelectionView{
          .ready = true,
          .folders =
              {{.id = "f1", .name = "Documenti", .size = 10, .files = 2, .online_only = true},
               {.id = "f2", .parent = "f1", .name = "Fatture", .local_size = 4}},
          .spaces = {{.id = "7", .name = "Progetti", .size = 9}},
          .free_disk = 18446744073709551615u}),
      R"json({"first_choice":false,"ready":true,"folders":[)json"
      R"json({"id":"f1","parent":null,"name":"Documenti","size":10,"files":2,"local_size":0,)json"
      R"json("online_only":true},{"id":"f2","parent":"f1","name":"Fatture","size":0,"files":0,)json"
      R"json("local_size":4,"online_only":false}],"root_files_size":0,"root_files":0,)json"
      R"json("total_size":0,"total_files":0,"total_local":0,"workspaces_available":false,)json"
      R"json("spaces":[{"id":"7","name":"Progetti","selected":false,"size":9,"files":null,)json"
      R"json("freeing":false}],"free_disk":18446744073709551615})json");
}

}  // namespace
}  // namespace corvessa::service
