/*
 * Checks the mapping from service events to notification texts, mostly through one table of events
 * and expected results. Small builders wrap an engine event or a service notice into a complete
 * ServiceEvent, so a row spells out just what matters to it. The table also ties each produced key
 * to its preference class and to an existing text, which the mapping itself does not verify. Two
 * further tests cover the reasons rendered inside arguments, in both languages: item errors and
 * refused names.
 */
#include "desktop/notify/event_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/notify/gate.h"
#include "desktop/text/ui_text.h"

namespace corvessa::desktop::notify {
namespace {

namespace ev = engine::events;
using service::ServiceEvent;
using service::ServiceNotice;
using ui_text::Lang;
using E = ev::EngineEvent;
using N = ServiceNotice;

// The perimeter is a fixed filler, since the mapping doesn't read it. Only `space` can show up in
// a text, and by default there is none.
ServiceEvent engine(E event, std::optional<std::string> space = std::nullopt) {
  return {.perimeter = "personal", .space = std::move(space), .body = std::move(event)};
}

// The counterpart for the service's notices. The parameter shares the function's name, which is
// fine because the body has no need to call it.
ServiceEvent notice(N notice, std::optional<std::string> space = std::nullopt) {
  return {.perimeter = "ws:7", .space = std::move(space), .body = std::move(notice)};
}

// The count stays at 42, a number unlike the length of any folder list used below, so a mix-up of
// changes and folders would show in the expected "count".
E::MassChangePending mass_change(protocol::MassChangeKind kind, protocol::ChangeDirection direction,
                                 std::vector<std::string> shared_folders = {}) {
  return {.id = "m1",
          .kind = kind,
          .direction = direction,
          .count = 42,
          .shared_folders = std::move(shared_folders)};
}

// The modified and suspicious counts are above zero in every case, to show that they don't
// influence the text: with `guard(0, 0)` the general one is still expected.
E::UploadGuardTriggered guard(std::uint64_t ransomware, std::uint64_t encrypted) {
  return {.modified = 50, .suspicious = 9, .ransomware = ransomware, .encrypted = encrypted};
}

// All item errors share one path, so the rows differ by code alone.
E::ItemError item_error(ev::ItemErrorCode code) { return {.path = "a/b.txt", .error = code}; }

struct Row {
  const char* label;
  ServiceEvent event;
  // Empty means that the event must show nothing; the class below is then not looked at.
  std::optional<Text> text;
  // The default is checked like a written value: a row that leaves it out claims that its key
  // belongs to the errors.
  KeyClass key_class = KeyClass::kErrors;
};

// Covers engine events first, then the service's notices, with silent ones among both. Whoever
// adds a `row` overload should add a line here, since a missing overload compiles and merely shows
// nothing.
TEST(EventNoticeTest, EachEventGetsItsKeyArgumentsAndClass) {
  using protocol::ChangeDirection;
  using protocol::MassChangeKind;
  using Code = ev::ItemErrorCode;
  // Several rows carry data that must not come through: "three shares" has a name and an owner,
  // "file type, family ignored" has a family, and "guard ransomware first" has encrypted files
  // too. The no-space rows probe both roundings: exactly 3 GiB needed stays "3" instead of
  // becoming "4", and one byte above 5 GiB free stays "5". "//" is the path with no component to
  // name, so it is expected back whole.
  const Row rows[] = {
      {"stopped",
       engine(E::StateChanged{ev::EngineState::Stopped{ev::StopReason::ClientTooOld{"3.1"}}}),
       Text{"state.stopped.client_too_old_version", {{"min_version", "3.1"}}}},
      {"paused", engine(E::StateChanged{ev::EngineState::Paused{ev::PauseReason::kUser}}),
       std::nullopt},
      {"conflict", engine(E::Conflict{"a.txt", "a (conflitto).txt"}),
       Text{"event.conflict", {{"path", "a.txt"}, {"conflict_copy", "a (conflitto).txt"}}},
       KeyClass::kConflicts},
      {"infected", engine(E::Rejected{"v.exe", ev::RejectedReason::kInfected}),
       Text{"event.rejected_infected", {{"path", "v.exe"}}}},
      {"too large", engine(E::Rejected{"big.iso", ev::RejectedReason::kTooLargeToScan}),
       Text{"event.rejected_too_large_to_scan", {{"path", "big.iso"}}}},
      {"rejected", engine(E::Rejected{"x.bin", std::nullopt}),
       Text{"event.rejected", {{"path", "x.bin"}}}},
      {"quota", engine(E::QuotaFull{.used = 10}), Text{"event.quota_full", {}}},
      {"mass delete upload", engine(mass_change(MassChangeKind::kDelete, ChangeDirection::kUpload)),
       Text{"event.mass_change_pending.delete.upload", {{"count", "42"}}}, KeyClass::kAlways},
      {"mass modify download",
       engine(mass_change(MassChangeKind::kModify, ChangeDirection::kDownload)),
       Text{"event.mass_change_pending.modify.download", {{"count", "42"}}}, KeyClass::kAlways},
      {"one shared folder, closing slash",
       engine(mass_change(MassChangeKind::kDelete, ChangeDirection::kUpload, {"Team/Reports/"})),
       Text{"mass_delete.shared_one", {{"name", "Reports"}}}, KeyClass::kAlways},
      {"one shared folder, only slashes",
       engine(mass_change(MassChangeKind::kDelete, ChangeDirection::kUpload, {"//"})),
       Text{"mass_delete.shared_one", {{"name", "//"}}}, KeyClass::kAlways},
      {"shared folders",
       engine(mass_change(MassChangeKind::kDelete, ChangeDirection::kUpload, {"A", "B", "C"})),
       Text{"mass_delete.shared_many", {{"count", "3"}}}, KeyClass::kAlways},
      {"guard ransomware first", engine(guard(1, 5)), Text{"event.upload_guard_ransomware", {}},
       KeyClass::kAlways},
      {"guard encrypted", engine(guard(0, 5)), Text{"event.upload_guard_encrypted", {}},
       KeyClass::kAlways},
      {"guard", engine(guard(0, 0)), Text{"event.upload_guard_triggered", {}}, KeyClass::kAlways},
      {"network", engine(item_error(Code::Network{})), std::nullopt},
      {"protocol", engine(item_error(Code::Protocol{})), std::nullopt},
      {"retries", engine(item_error(Code::RetriesExhausted{5})),
       Text{"event.retries_exhausted", {{"path", "a/b.txt"}}}},
      {"ransomware family",
       engine(
           item_error(Code::Blocked{.reason = ev::BlockedReason::kRansomware, .family = "Lock"})),
       Text{"event.blocked.ransomware_family", {{"path", "a/b.txt"}, {"family", "Lock"}}}},
      {"ransomware", engine(item_error(Code::Blocked{.reason = ev::BlockedReason::kRansomware})),
       Text{"event.blocked.ransomware", {{"path", "a/b.txt"}}}},
      {"file type, family ignored",
       engine(item_error(Code::Blocked{.reason = ev::BlockedReason::kFileType, .family = "x"})),
       Text{"event.blocked.file_type", {{"path", "a/b.txt"}}}},
      {"modified while removed", engine(E::ModifiedWhileRemoved{"m.txt"}),
       Text{"event.modified_while_removed", {{"path", "m.txt"}}}},
      {"renamed to excluded", engine(E::RenamedToExcluded{"r.txt", "r.tmp"}),
       Text{"event.renamed_to_excluded", {{"path", "r.txt"}, {"new_name", "r.tmp"}}}},
      {"role write", engine(E::RoleRestricted{"w.txt", ev::RestrictedAction::kWrite}, "Progetti"),
       Text{"event.role_restricted_write", {{"space", "Progetti"}, {"path", "w.txt"}}}},
      {"role delete, no space", engine(E::RoleRestricted{"d.txt", ev::RestrictedAction::kDelete}),
       Text{"event.role_restricted", {{"space", ""}, {"path", "d.txt"}}}},
      {"local copy aside", engine(E::LocalCopySetAside{"l.txt", "l (copia).txt"}),
       Text{"event.local_copy_set_aside", {{"path", "l.txt"}, {"aside", "l (copia).txt"}}},
       KeyClass::kConflicts},
      {"selective aside", engine(E::SelectiveSetAside{"s.txt", "s (copia).txt"}),
       Text{"event.selective_set_aside", {{"path", "s.txt"}, {"aside", "s (copia).txt"}}},
       KeyClass::kConflicts},
      {"read-only violation",
       engine(
           E::ReadOnlyViolation{.path = "ro.txt", .reason = protocol::ReadOnlyReason::kLegalHold}),
       std::nullopt},
      {"synced", engine(E::ItemSynced{.path = "ok.txt"}), std::nullopt},
      {"locked", engine(E::Locked{"open.docx"}), std::nullopt},
      {"workspace revoked",
       notice(N::WorkspaceArchived{"Archiviati/Progetti", service::layout::ArchiveReason::kRevoked},
              "Progetti"),
       Text{"event.workspace_archived.revoked",
            {{"space", "Progetti"}, {"path", "Archiviati/Progetti"}}}},
      {"workspace deselected",
       notice(N::WorkspaceArchived{"Archiviati/P", service::layout::ArchiveReason::kDeselected}),
       Text{"event.workspace_archived.deselected", {{"space", ""}, {"path", "Archiviati/P"}}}},
      {"workspaces unavailable", notice(N::WorkspacesUnavailable{}),
       Text{"event.workspaces_unavailable", {}}},
      {"one share", notice(N::SharesAdded{1, "Bilanci", "Anna"}),
       Text{"event.shares_added", {{"name", "Bilanci"}, {"owner", "Anna"}}}, KeyClass::kShares},
      {"three shares", notice(N::SharesAdded{3, "Bilanci", "Anna"}),
       Text{"event.shares_added_many", {{"count", "3"}}}, KeyClass::kShares},
      {"share revoked", notice(N::ShareRevoked{"Bilanci"}),
       Text{"event.share_revoked", {{"name", "Bilanci"}}}, KeyClass::kRevoked},
      {"rights edit", notice(N::ShareRightsChanged{"Bilanci", true}),
       Text{"event.share_rights_changed.edit", {{"name", "Bilanci"}}}, KeyClass::kShares},
      {"rights view", notice(N::ShareRightsChanged{"Bilanci", false}),
       Text{"event.share_rights_changed.view", {{"name", "Bilanci"}}}, KeyClass::kShares},
      {"share folder removed", notice(N::ShareFolderRemoved{"Bilanci"}),
       Text{"event.share_folder_removed", {{"name", "Bilanci"}}}, KeyClass::kRevoked},
      {"plesk removed", notice(N::PleskBackupRemoved{}), Text{"event.plesk_backup_removed", {}},
       KeyClass::kRevoked},
      {"plesk folder removed", notice(N::PleskBackupFolderRemoved{}),
       Text{"event.plesk_backup_folder_removed", {}}, KeyClass::kRevoked},
      {"plesk no space, rounding", notice(N::PleskBackupNoSpace{1, 1'073'741'823}),
       Text{"notify.plesk_backup_no_space", {{"required", "1"}, {"available", "0"}}}},
      {"plesk no space, whole GiB", notice(N::PleskBackupNoSpace{3ull << 30, (5ull << 30) + 1}),
       Text{"notify.plesk_backup_no_space", {{"required", "3"}, {"available", "5"}}}},
      {"plesk no space, largest", notice(N::PleskBackupNoSpace{UINT64_MAX, 0}),
       Text{"notify.plesk_backup_no_space", {{"required", "17179869184"}, {"available", "0"}}}},
      {"plesk choice", notice(N::PleskBackupChoice{}), Text{"event.plesk_backup_choice", {}}},
      {"plesk archived", notice(N::PleskBackupArchived{"Backup Plesk (archivio)"}),
       Text{"event.plesk_backup_archived", {{"path", "Backup Plesk (archivio)"}}}},
      {"module shared", notice(N::ModuleDisabled{"shared"}),
       Text{"event.module_disabled.shared", {}}},
      {"module trash", notice(N::ModuleDisabled{"trash"}), Text{"event.module_disabled.trash", {}}},
      {"renamed", notice(N::WorkspaceRenamed{"A", "B"}), std::nullopt},
      {"wipe requested", notice(N::DeviceWipeRequested{}), std::nullopt},
      {"web todo", notice(N::WebTodo{}), std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<EventNotice> got = event_notice(Lang::kEn, row.event);
    if (!row.text) {
      // The streamed part is evaluated just when the expectation fails, that is when `got` holds a
      // value, so reading its key there is valid. The `continue` keeps silent rows away from the
      // checks below, which need a text.
      EXPECT_FALSE(got) << row.label << ": " << got->text.key;
      continue;
    }
    // Ends the whole test at the first missing notice, because the lines below dereference `got`.
    // The label tells which row it was.
    ASSERT_TRUE(got) << row.label;
    EXPECT_EQ(got->text, *row.text) << row.label;
    // Holds for the table's item errors as well: exhausted retries and blocked files have texts of
    // their own and are not held back by the quiet period.
    EXPECT_FALSE(got->quiet_period) << row.label;
    // The class is derived from the key alone, so a renamed key can slip into another preference
    // without any compile error. This line catches that.
    EXPECT_EQ(key_class(got->text.key), row.key_class) << row.label;
    // Many keys are assembled from enum names or module names at run time. Looking each one up
    // finds a key that no text was written for.
    EXPECT_TRUE(ui_text::has_key(got->text.key)) << row.label << ": " << got->text.key;
  }
}

// The codes chosen are ones without a special case in the mapping, so they end in the general
// text. Network, protocol, exhausted retries and blocked are left to the table above.
TEST(EventNoticeTest, OtherItemErrorsCarryTheirReasonAndWaitOutTheQuietPeriod) {
  using Code = ev::ItemErrorCode;
  // Running both languages shows that the caller's language reaches the reason; a fixed one would
  // fail in one of the two rounds.
  for (const Lang lang : {Lang::kIt, Lang::kEn}) {
    for (const Code& code :
         {Code{Code::Server{protocol::ErrorCode::kNotFound}}, Code{Code::ServerUnknown{}},
          Code{Code::RepeatedConflict{2}}, Code{Code::LocalFs{platform::FsErrorKind::kNoSpace}}}) {
      const std::optional<EventNotice> got = event_notice(lang, engine(item_error(code)));
      ASSERT_TRUE(got) << code.to_compact_json();
      // The expected reason comes from the same function the mapping uses. So this checks that the
      // reason is passed on under the right name and in the right language, not how it is worded.
      EXPECT_EQ(got->text, (Text{"event.item_error",
                                 {{"path", "a/b.txt"}, {"reason", item_error_text(lang, code)}}}));
      EXPECT_TRUE(got->quiet_period);
    }
  }
}

// The mapping gets code and details from the issue's JSON, while the expectation names key and
// details by hand. A changed JSON field or code therefore fails here.
TEST(EventNoticeTest, ARefusedNameIsExplainedWithTheIssuesDetails) {
  // `details` holds the arguments as the text should receive them, that is as strings, whatever
  // type the issue stores.
  struct Case {
    platform::NameIssue issue;
    std::string key;
    std::vector<ui_text::Arg> details;
  };
  // Covers the kinds of detail: a character (U':' becomes ":"), a string passed without quotes,
  // two numbers (300 and 255 become "300" and "255"), and an issue with no details at all.
  const Case cases[] = {
      {platform::NameIssue::ForbiddenChar{U':'}, "name_issue.forbidden_char", {{"ch", ":"}}},
      {platform::NameIssue::Collision{"Foto.JPG"}, "name_issue.collision", {{"other", "Foto.JPG"}}},
      {platform::NameIssue::NameTooLong{300, 255},
       "name_issue.name_too_long",
       {{"len", "300"}, {"max", "255"}}},
      {platform::NameIssue::ReservedName{}, "name_issue.reserved_name", {}},
  };
  for (const Lang lang : {Lang::kIt, Lang::kEn}) {
    for (const Case& c : cases) {
      const std::optional<EventNotice> got =
          event_notice(lang, engine(E::IncompatibleName{.remote_path = "x/y", .issue = c.issue}));
      ASSERT_TRUE(got) << c.key;
      // Compares finished sentences, since the reason is already rendered when it becomes an
      // argument. The remote path is passed on as it came.
      EXPECT_EQ(got->text,
                (Text{"event.incompatible_name",
                      {{"remote_path", "x/y"}, {"reason", ui_text::tr(lang, c.key, c.details)}}}))
          << c.key;
    }
  }
  // The loop takes both sides from the same texts, so a placeholder that is not filled in could
  // look the same on both. One sentence written out in full settles that the character really
  // lands in it.
  const std::optional<EventNotice> got = event_notice(
      Lang::kEn, engine(E::IncompatibleName{"x", platform::NameIssue::ForbiddenChar{U'?'}}));
  ASSERT_TRUE(got);
  // Index 1 is the reason; the remote path comes before it, so the order of the arguments counts
  // here.
  EXPECT_EQ(got->text.args[1].second, "it contains the character ?, which is not allowed");
}

}  // namespace
}  // namespace corvessa::desktop::notify
