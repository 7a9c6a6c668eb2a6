/*
 * Pins down what a ServiceEvent looks like from outside: its compact JSON, its equality and the
 * debug text of its notices. Two JSON tables, one for engine events and one for the service's own
 * notices, compare whole strings, so the order of the keys is checked along with their values.
 * Both tables also collect the variant index of each row and compare the number of distinct
 * indices with the size of the variant, so a new kind of event without a row makes the test fail.
 * The equality test works on pairs that differ in one place, and the last table reads notices as
 * text.
 */
#include "service/events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvessa::service {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::ItemErrorCode;
using engine::events::RejectedReason;
using engine::events::RestrictedAction;
using engine::events::SyncAction;
using protocol::ChangeDirection;
using protocol::MassChangeKind;
using Notice = ServiceNotice;

// Wraps an engine event for the "personal" perimeter. The space stays unset, so the expected JSON
// goes from "perimeter" straight to "type". The parameter type admits engine events alone; notices
// are put into a ServiceEvent by hand.
ServiceEvent personal(EngineEvent event) {
  return {.perimeter = "personal", .body = std::move(event)};
}

// The first row has neither perimeter nor space and so begins with "type"; the rows for "ws:7" and
// "sh:3" carry both. Together they fix the order: perimeter, space, type, then the fields of the
// body.
TEST(ServiceEventJsonTest, EngineEvents) {
  struct Case {
    ServiceEvent event;
    // A view is enough here, because the expected texts are string literals and live as long as
    // the program.
    std::string_view json;
  };
  // Unset values are not treated alike, and the rows fix which way each field goes. Rejected drops
  // "reason" when it has none, while ReadOnlyViolation writes "conflict_copy":null and
  // QuotaUpdated writes "total":null. MassChangePending writes an empty "sample_paths" as [] but
  // drops an empty "shared_folders", and its `paths` stay out of the JSON even when filled. The
  // byte count in the last row is 2^64 - 1, which would come out wrong if the number passed
  // through a signed integer or a double.
  const Case cases[] = {
      {{.body = EngineEvent::StateChanged{EngineState::Idle{}}},
       R"json({"type":"state_changed","state":{"state":"idle"}})json"},
      {personal(EngineEvent::Progress{
           .pending_uploads = 1, .pending_downloads = 2, .bytes_done = 3, .bytes_total = 4}),
       R"json({"perimeter":"personal","type":"progress","pending_uploads":1,"pending_downloads":2,"bytes_done":3,"bytes_total":4})json"},
      {personal(EngineEvent::AttentionResolved{"a/b.txt"}),
       R"json({"perimeter":"personal","type":"attention_resolved","path":"a/b.txt"})json"},
      {{.perimeter = "ws:7",
        .space = "Progetti",
        .body = EngineEvent::ItemSynced{.path = "Spazi di lavoro/Progetti/x.odt",
                                        .direction = ChangeDirection::kDownload,
                                        .action = SyncAction::kMoved}},
       R"json({"perimeter":"ws:7","space":"Progetti","type":"item_synced","path":"Spazi di lavoro/Progetti/x.odt","direction":"download","action":"moved"})json"},
      {personal(EngineEvent::Conflict{.path = "a.txt", .conflict_copy = "a (copia).txt"}),
       R"json({"perimeter":"personal","type":"conflict","path":"a.txt","conflict_copy":"a (copia).txt"})json"},
      {personal(EngineEvent::IncompatibleName{.remote_path = "x:y",
                                              .issue = platform::NameIssue::ForbiddenChar{U':'}}),
       R"json({"perimeter":"personal","type":"incompatible_name","remote_path":"x:y","issue":{"code":"forbidden_char","ch":":"}})json"},
      {personal(EngineEvent::IncompatibleName{.remote_path = "n",
                                              .issue = platform::NameIssue::NameTooLong{300, 255},
                                              .remote_parent_id = "41",
                                              .remote_parent_web_url = "https://a.example/41"}),
       R"json({"perimeter":"personal","type":"incompatible_name","remote_path":"n","issue":{"code":"name_too_long","len":300,"max":255},"remote_parent_id":"41","remote_parent_web_url":"https://a.example/41"})json"},
      {personal(EngineEvent::Scanning{"s.zip"}),
       R"json({"perimeter":"personal","type":"scanning","path":"s.zip"})json"},
      {personal(EngineEvent::Rejected{.path = "v.exe"}),
       R"json({"perimeter":"personal","type":"rejected","path":"v.exe"})json"},
      {personal(EngineEvent::Rejected{.path = "v.exe", .reason = RejectedReason::kTooLargeToScan}),
       R"json({"perimeter":"personal","type":"rejected","path":"v.exe","reason":"too_large_to_scan"})json"},
      {personal(EngineEvent::ReadOnlyViolation{.path = "r.pdf",
                                               .reason = protocol::ReadOnlyReason::kLegalHold}),
       R"json({"perimeter":"personal","type":"read_only_violation","path":"r.pdf","reason":"legal_hold","conflict_copy":null})json"},
      {personal(EngineEvent::ReadOnlyViolation{.path = "r.pdf",
                                               .reason = protocol::ReadOnlyReason::kPleskBackup,
                                               .conflict_copy = "r (copia).pdf"}),
       R"json({"perimeter":"personal","type":"read_only_violation","path":"r.pdf","reason":"plesk_backup","conflict_copy":"r (copia).pdf"})json"},
      {personal(EngineEvent::QuotaFull{.used = 10, .total = 10}),
       R"json({"perimeter":"personal","type":"quota_full","used":10,"total":10})json"},
      {personal(EngineEvent::QuotaUpdated{.used = 10}),
       R"json({"perimeter":"personal","type":"quota_updated","used":10,"total":null})json"},
      {personal(EngineEvent::MassChangePending{.id = "m1",
                                               .kind = MassChangeKind::kDelete,
                                               .direction = ChangeDirection::kUpload,
                                               .count = 120,
                                               .sample_paths = {"a", "b"},
                                               .paths = {"a", "b", "c"}}),
       R"json({"perimeter":"personal","type":"mass_change_pending","id":"m1","kind":"delete","direction":"upload","count":120,"sample_paths":["a","b"]})json"},
      {personal(
           EngineEvent::MassChangePending{.id = "m2",
                                          .kind = MassChangeKind::kModify,
                                          .direction = ChangeDirection::kDownload,
                                          .count = 3,
                                          .shared_folders = {"Condivisi con me/Foto (di Anna)"}}),
       R"json({"perimeter":"personal","type":"mass_change_pending","id":"m2","kind":"modify","direction":"download","count":3,"sample_paths":[],"shared_folders":["Condivisi con me/Foto (di Anna)"]})json"},
      {personal(EngineEvent::UploadGuardTriggered{.modified = 1,
                                                  .suspicious = 2,
                                                  .ransomware = 3,
                                                  .encrypted = 4,
                                                  .sample_paths = {"x.locked"}}),
       R"json({"perimeter":"personal","type":"upload_guard_triggered","modified":1,"suspicious":2,"ransomware":3,"encrypted":4,"sample_paths":["x.locked"]})json"},
      {personal(EngineEvent::Locked{"l.docx"}),
       R"json({"perimeter":"personal","type":"locked","path":"l.docx"})json"},
      {personal(EngineEvent::ItemError{.path = "e.txt", .error = ItemErrorCode::Network{}}),
       R"json({"perimeter":"personal","type":"item_error","path":"e.txt","error":{"source":"network"}})json"},
      {personal(EngineEvent::FullResync{}),
       R"json({"perimeter":"personal","type":"full_resync"})json"},
      {personal(EngineEvent::ModifiedWhileRemoved{"m.txt"}),
       R"json({"perimeter":"personal","type":"modified_while_removed","path":"m.txt"})json"},
      {personal(EngineEvent::RenamedToExcluded{.path = "a.txt", .new_name = "a.tmp"}),
       R"json({"perimeter":"personal","type":"renamed_to_excluded","path":"a.txt","new_name":"a.tmp"})json"},
      {{.perimeter = "sh:3",
        .space = "Foto (di Anna)",
        .body = EngineEvent::RoleRestricted{.path = "p.jpg", .action = RestrictedAction::kWrite}},
       R"json({"perimeter":"sh:3","space":"Foto (di Anna)","type":"role_restricted","path":"p.jpg","action":"write"})json"},
      {personal(EngineEvent::LocalCopySetAside{.path = "a", .aside = "b"}),
       R"json({"perimeter":"personal","type":"local_copy_set_aside","path":"a","aside":"b"})json"},
      {personal(EngineEvent::CrossPerimeterMove{.path = "a", .waiting = true}),
       R"json({"perimeter":"personal","type":"cross_perimeter_move","path":"a","waiting":true})json"},
      {personal(EngineEvent::SelectiveSetAside{.path = "a", .aside = "b"}),
       R"json({"perimeter":"personal","type":"selective_set_aside","path":"a","aside":"b"})json"},
      {personal(EngineEvent::SpaceFreed{.files = 5, .bytes = 18446744073709551615u}),
       R"json({"perimeter":"personal","type":"space_freed","files":5,"bytes":18446744073709551615})json"},
  };
  // A set, because some kinds have two rows: 27 rows, four kinds of which appear twice, leave 23
  // distinct indices.
  std::set<std::size_t> covered;
  for (const Case& c : cases) {
    // Compares the exact text, not a parsed object, so a moved key or an added blank fails as
    // well.
    EXPECT_EQ(c.event.to_compact_json(), c.json);
    // std::get throws if a row holds a notice instead of an engine event, so a row in the wrong
    // table cannot pass unnoticed.
    covered.insert(std::get<EngineEvent>(c.event.body).variant().index());
  }
  // The size comes from the variant itself. Adding an alternative to EngineEvent therefore breaks
  // this line until the table has a row for it.
  EXPECT_EQ(covered.size(), std::variant_size_v<EngineEvent::Variant>);
}

// The same check for the service's own notices. Each alternative has one row here, so the 16 rows
// give 16 indices.
TEST(ServiceEventJsonTest, Notices) {
  struct Case {
    ServiceEvent event;
    std::string_view json;
  };
  const Case cases[] = {
      {{.perimeter = "ws:7",
        .space = "Progetti",
        .body = Notice::WorkspaceArchived{.path = "Spazi di lavoro/Non più sincronizzati/Progetti",
                                          .reason = layout::ArchiveReason::kDeselected}},
       R"json({"perimeter":"ws:7","space":"Progetti","type":"workspace_archived","path":"Spazi di lavoro/Non più sincronizzati/Progetti","reason":"deselected"})json"},
      {{.perimeter = "ws:7", .body = Notice::WorkspaceRenamed{.from = "A", .to = "B"}},
       R"json({"perimeter":"ws:7","type":"workspace_renamed","from":"A","to":"B"})json"},
      {{.body = Notice::WorkspacesUnavailable{}}, R"json({"type":"workspaces_unavailable"})json"},
      {{.body = Notice::WorkspacesAvailable{}}, R"json({"type":"workspaces_available"})json"},
      {{.perimeter = "sh:3",
        .body = Notice::SharesAdded{.count = 2, .name = "Foto", .owner = "Anna"}},
       R"json({"perimeter":"sh:3","type":"shares_added","count":2,"name":"Foto","owner":"Anna"})json"},
      {{.perimeter = "sh:3", .space = "Foto", .body = Notice::ShareRevoked{"Foto"}},
       R"json({"perimeter":"sh:3","space":"Foto","type":"share_revoked","name":"Foto"})json"},
      {{.body = Notice::ShareRightsChanged{.name = "Foto", .edit = true}},
       R"json({"type":"share_rights_changed","name":"Foto","edit":true})json"},
      {{.body = Notice::ShareFolderRemoved{"Foto"}},
       R"json({"type":"share_folder_removed","name":"Foto"})json"},
      {{.perimeter = "plesk", .body = Notice::PleskBackupRemoved{}},
       R"json({"perimeter":"plesk","type":"plesk_backup_removed"})json"},
      {{.perimeter = "plesk", .body = Notice::PleskBackupFolderRemoved{}},
       R"json({"perimeter":"plesk","type":"plesk_backup_folder_removed"})json"},
      {{.perimeter = "plesk", .body = Notice::PleskBackupNoSpace{.required = 100, .available = 7}},
       R"json({"perimeter":"plesk","type":"plesk_backup_no_space","required":100,"available":7})json"},
      {{.perimeter = "plesk", .body = Notice::PleskBackupChoice{}},
       R"json({"perimeter":"plesk","type":"plesk_backup_choice"})json"},
      {{.perimeter = "plesk", .body = Notice::PleskBackupArchived{"Backup Plesk - copie locali"}},
       R"json({"perimeter":"plesk","type":"plesk_backup_archived","path":"Backup Plesk - copie locali"})json"},
      {{.body = Notice::DeviceWipeRequested{}}, R"json({"type":"device_wipe_requested"})json"},
      {{.body = Notice::ModuleDisabled{"trash"}},
       R"json({"type":"module_disabled","module":"trash"})json"},
      {{.body = Notice::WebTodo{{{.kind = protocol::WebLinkKind::kApprovals,
                                  .count = 3,
                                  .url = "https://a.example/approvazioni"}}}},
       R"json({"type":"web_todo","items":[{"kind":"approvals","count":3,"url":"https://a.example/approvazioni"}]})json"},
  };
  std::set<std::size_t> covered;
  for (const Case& c : cases) {
    EXPECT_EQ(c.event.to_compact_json(), c.json);
    // The index is taken from the inner variant of ServiceNotice; the index of `body` would be the
    // same for each row and prove nothing.
    covered.insert(std::get<ServiceNotice>(c.event.body).variant().index());
  }
  // Fails when a notice is added to ServiceNotice::Variant without a row above.
  EXPECT_EQ(covered.size(), std::variant_size_v<ServiceNotice::Variant>);
}

// Starts from one event and changes one part at a time: the space, a number deep inside the body,
// the perimeter, then the kind of the body. Each inequality therefore points at the one member
// whose comparison was lost.
TEST(ServiceEventTest, Equality) {
  // Everything but the space is fixed, so two calls with the same argument build separate but
  // equal events.
  const auto item_error = [](std::optional<std::string> space) {
    return ServiceEvent{
        .perimeter = "ws:7",
        .space = std::move(space),
        .body = EngineEvent::ItemError{.path = "a.txt",
                                       .error = ItemErrorCode::RetriesExhausted{.attempts = 5}}};
  };
  EXPECT_EQ(item_error("Progetti"), item_error("Progetti"));
  EXPECT_NE(item_error("Progetti"), item_error("Altro"));
  // A missing space is a value of its own and differs from a named one.
  EXPECT_NE(item_error("Progetti"), item_error(std::nullopt));
  ServiceEvent other_error = item_error("Progetti");
  // The change sits three levels down, in the error code inside ItemError inside the body:
  // attempts 6 against 5. It shows that the comparison goes through the nested variants and does
  // not stop at the kind of error.
  other_error.body = EngineEvent::ItemError{
      .path = "a.txt", .error = ItemErrorCode::RetriesExhausted{.attempts = 6}};
  EXPECT_NE(item_error("Progetti"), other_error);
  ServiceEvent other_perimeter = item_error("Progetti");
  // Space and body stay equal here, so the perimeter alone has to make the difference.
  other_perimeter.perimeter = "ws:8";
  EXPECT_NE(item_error("Progetti"), other_perimeter);

  // Same fields, different body variant.
  const ServiceEvent share_revoked{.body = Notice::ShareRevoked{"Foto"}};
  // Both records hold one string, "Foto". Two variants with different active alternatives are
  // unequal whatever their contents, and that is what keeps a revoked share apart from a removed
  // folder.
  const ServiceEvent share_removed{.body = Notice::ShareFolderRemoved{"Foto"}};
  EXPECT_NE(share_revoked, share_removed);
  // The counterpart of the line above: same alternative and same name, built separately, must be
  // equal.
  EXPECT_EQ(share_revoked, ServiceEvent{.body = Notice::ShareRevoked{"Foto"}});
  // A field the JSON leaves out still counts.
  EXPECT_NE(personal(EngineEvent::MassChangePending{.id = "m", .paths = {"a"}}),
            personal(EngineEvent::MassChangePending{.id = "m", .paths = {"b"}}));
  // Both bodies are StateChanged; the difference lies in which state they carry, and neither state
  // is given a value here.
  EXPECT_NE(personal(EngineEvent::StateChanged{EngineState::Idle{}}),
            personal(EngineEvent::StateChanged{EngineState::Offline{}}));
}

// Checks the readable form of notices. Unlike the JSON tables, this one does not ask for a row per
// alternative: it picks notices that show each way a field can be written.
TEST(ServiceNoticeDebugTextTest, Table) {
  struct Case {
    // The rows give plain records such as WebTodo{}; the converting constructor of ServiceNotice
    // wraps them.
    ServiceNotice notice;
    std::string_view text;
  };
  // A notice without fields is its bare name; the others add the fields in braces, in the order of
  // kFields. Strings are quoted and escaped: in the raw literal for WorkspaceArchived, \" and \n
  // stand for a backslash and a letter or quote, so the line break in the path must not reach the
  // text as a real one. Numbers and booleans stand bare, and enumerators lose their k, as in
  // kRevoked giving Revoked. A list goes in square brackets, each item with its own type name, and
  // an empty one is [].
  const Case cases[] = {
      {Notice::WorkspacesUnavailable{}, "WorkspacesUnavailable"},
      {Notice::DeviceWipeRequested{}, "DeviceWipeRequested"},
      {Notice::PleskBackupChoice{}, "PleskBackupChoice"},
      {Notice::ShareRightsChanged{.name = "Progetti", .edit = false},
       R"json(ShareRightsChanged { name: "Progetti", edit: false })json"},
      {Notice::WorkspaceArchived{.path = "Spazi/\"A\"\n",
                                 .reason = layout::ArchiveReason::kRevoked},
       R"json(WorkspaceArchived { path: "Spazi/\"A\"\n", reason: Revoked })json"},
      {Notice::SharesAdded{.count = 2, .name = "Foto", .owner = "Anna"},
       R"json(SharesAdded { count: 2, name: "Foto", owner: "Anna" })json"},
      {Notice::PleskBackupNoSpace{.required = 100, .available = 7},
       "PleskBackupNoSpace { required: 100, available: 7 }"},
      {Notice::WebTodo{}, "WebTodo { items: [] }"},
      {Notice::WebTodo{
           {{.kind = protocol::WebLinkKind::kTrash, .count = 3, .url = "https://a.example/c"},
            {.kind = protocol::WebLinkKind::kSharedByMe,
             .count = 1,
             .url = "https://a.example/s"}}},
       R"json(WebTodo { items: [WebTodoItem { kind: Trash, count: 3, url: "https://a.example/c" }, WebTodoItem { kind: SharedByMe, count: 1, url: "https://a.example/s" }] })json"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.notice), c.text);
}

}  // namespace
}  // namespace corvessa::service
