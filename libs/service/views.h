/*
 * Carries the service's state to the UI in plain value types. `StatusView` is the root of one tree
 * and holds the account, perimeters, spaces and progress by value; `SelectionView` is the root of
 * another, for the selective-sync dialog; `MassChangeView` belongs to neither. Each struct ties
 * its members to JSON keys in `kFields` and compares through a defaulted `operator==`. A new
 * member joins the comparison by itself, but has to be added to `kFields` by hand to be written.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "engine/events.h"
#include "protocol/account.h"
#include "protocol/account_status.h"
#include "protocol/reports.h"
#include "protocol/workspace_role.h"
#include "service/capabilities.h"
#include "service/layout/spaces_layout.h"
#include "service/layout/views.h"

// What the UI shows of the running service, copied out of the snapshot and
// written as compact JSON with every key present (an absent value as null).
namespace corvessa::service {

namespace json = base::json;

// One group of the account, filled by `AccountView::from` out of the server's record.
struct GroupView {
  std::string id;
  // Trimmed, never empty.
  std::string name;
  // May be absent, whereas `WorkspaceView::role` has a value from the start and marks the unknown
  // case with `kUnknown`.
  std::optional<protocol::WorkspaceRole> role;
  // Trimmed; absent when empty.
  std::optional<std::string> role_label;

  // Spelled by hand, so renaming the struct does not change it.
  static constexpr std::string_view kName = "GroupView";
  // Must stand below the members: the initialiser of a static member sees only what the class has
  // declared above it. `optional` goes with `std::optional` members and `required` with the
  // others, here and in the tables that follow.
  static constexpr auto kFields =
      json::fields(json::required(&GroupView::id, "id"), json::required(&GroupView::name, "name"),
                   json::optional(&GroupView::role, "role"),
                   json::optional(&GroupView::role_label, "role_label"));

  // Compares member by member, so each member's type needs an `operator==` of its own.
  friend bool operator==(const GroupView&, const GroupView&) = default;
};

// The account as last read from the server.
struct AccountView {
  // `from` moves this and the next two strings over as the server sent them, without the trimming
  // that `organization` gets.
  std::string email;
  std::string display_name;
  std::string tenant_name;
  bool sync_enabled = false;
  // `from` copies this out of the record kept whole in `quota`. Code that changes one of them has
  // to keep the other in step.
  std::uint64_t quota_used = 0;
  // Absent for an unlimited quota.
  std::optional<std::uint64_t> quota_total;
  // Trimmed; absent when empty.
  std::optional<std::string> organization;
  // Keeps the server's order but leaves out groups with blank names, so it can be shorter than the
  // server's list.
  std::vector<GroupView> groups;
  // The server's whole record.
  protocol::Quota quota;
  // Moved over from the server's account unfiltered.
  std::vector<std::string> features;

  static constexpr std::string_view kName = "AccountView";
  // With an unlimited quota "quota_total" is still written, as null; a reader must not take that
  // for a total of 0.
  static constexpr auto kFields = json::fields(
      json::required(&AccountView::email, "email"),
      json::required(&AccountView::display_name, "display_name"),
      json::required(&AccountView::tenant_name, "tenant_name"),
      json::required(&AccountView::sync_enabled, "sync_enabled"),
      json::required(&AccountView::quota_used, "quota_used"),
      json::optional(&AccountView::quota_total, "quota_total"),
      json::optional(&AccountView::organization, "organization"),
      json::required(&AccountView::groups, "groups"), json::required(&AccountView::quota, "quota"),
      json::required(&AccountView::features, "features"));

  // Takes the account by value so that its strings can be moved out. A caller that passes an
  // lvalue pays for a copy and keeps its own intact.
  static AccountView from(protocol::AccountStatus account);

  friend bool operator==(const AccountView&, const AccountView&) = default;
};

// One synchronised perimeter: the personal root, a space, a share or the
// website-backup copy.
struct PerimeterView {
  // "personal", "ws:" and a space id, "sh:" and a share id, or "plesk".
  std::string perimeter;
  // The kinds of perimeter share this one struct, so the fields from here to `role_label` are
  // optional and a reader has to expect null in them.
  std::optional<std::string> workspace_id;
  std::optional<std::string> share_id;
  std::optional<std::string> name;
  std::optional<std::string> folder;
  std::optional<protocol::WorkspaceRole> role;
  std::optional<std::string> role_label;
  // A view whose state was not filled in reads as syncing, not as idle or stopped.
  engine::events::EngineState state = engine::events::EngineState::Syncing{};
  std::uint64_t pending_mass_changes = 0;

  static constexpr std::string_view kName = "PerimeterView";
  static constexpr auto kFields =
      json::fields(json::required(&PerimeterView::perimeter, "perimeter"),
                   json::optional(&PerimeterView::workspace_id, "workspace_id"),
                   json::optional(&PerimeterView::share_id, "share_id"),
                   json::optional(&PerimeterView::name, "name"),
                   json::optional(&PerimeterView::folder, "folder"),
                   json::optional(&PerimeterView::role, "role"),
                   json::optional(&PerimeterView::role_label, "role_label"),
                   json::required(&PerimeterView::state, "state"),
                   json::required(&PerimeterView::pending_mass_changes, "pending_mass_changes"));

  // The engine state takes part, so a change of state alone makes two views of the same perimeter
  // unequal.
  friend bool operator==(const PerimeterView&, const PerimeterView&) = default;
};

// One space as an entry of `WorkspacesView::spaces`, joining its identity and role with this
// computer's choice about it.
struct WorkspaceView {
  std::string id;
  std::string name;
  // Starts as `kUnknown`, so the JSON key has a value even when no role was filled in.
  protocol::WorkspaceRole role = protocol::WorkspaceRole::kUnknown;
  std::optional<std::string> role_label;
  // Synchronised on this computer.
  bool selected = false;
  std::optional<std::string> folder;
  // The three permissions start as false, so a view that was not filled in offers none of them.
  bool can_delete = false;
  bool can_move = false;
  bool can_restore = false;

  static constexpr std::string_view kName = "WorkspaceView";
  static constexpr auto kFields = json::fields(
      json::required(&WorkspaceView::id, "id"), json::required(&WorkspaceView::name, "name"),
      json::required(&WorkspaceView::role, "role"),
      json::optional(&WorkspaceView::role_label, "role_label"),
      json::required(&WorkspaceView::selected, "selected"),
      json::optional(&WorkspaceView::folder, "folder"),
      json::required(&WorkspaceView::can_delete, "can_delete"),
      json::required(&WorkspaceView::can_move, "can_move"),
      json::required(&WorkspaceView::can_restore, "can_restore"));

  friend bool operator==(const WorkspaceView&, const WorkspaceView&) = default;
};

// The spaces part of `StatusView`. It is a plain member there, so "no spaces" shows in its flags
// and empty lists, not as a null object.
struct WorkspacesView {
  // Independent of `disabled`: both start as false, and nothing here ties one to the other.
  bool available = false;
  // The module is switched off.
  bool disabled = false;
  std::optional<std::string> folder_name;
  // Where spaces no longer synchronised are set aside.
  std::optional<std::string> archive_name;
  std::vector<WorkspaceView> spaces;
  // The element type belongs to the layout code, which therefore also decides the JSON of each
  // entry.
  std::vector<layout::ArchivedSpace> archived;

  static constexpr std::string_view kName = "WorkspacesView";
  static constexpr auto kFields =
      json::fields(json::required(&WorkspacesView::available, "available"),
                   json::required(&WorkspacesView::disabled, "disabled"),
                   json::optional(&WorkspacesView::folder_name, "folder_name"),
                   json::optional(&WorkspacesView::archive_name, "archive_name"),
                   json::required(&WorkspacesView::spaces, "spaces"),
                   json::required(&WorkspacesView::archived, "archived"));

  // The lists compare in order: spaces 7, 8 and spaces 8, 7 are unequal. Whoever fills them needs
  // a steady order if equality is to mean that nothing changed.
  friend bool operator==(const WorkspacesView&, const WorkspacesView&) = default;
};

// The upload guard's pause.
struct UploadGuardView {
  // The four counters are stored separately; nothing here adds them up or keeps one file from
  // counting in two of them.
  std::uint64_t modified = 0;
  std::uint64_t suspicious = 0;
  std::uint64_t ransomware = 0;
  std::uint64_t encrypted = 0;
  // The pause was reported to the server.
  bool reported = false;
  std::optional<std::string> restore_point_url;
  // A flag of its own, so the view can say that a restore point is known while `restore_point_url`
  // is null.
  bool restore_point_known = false;
  // Samples.
  std::vector<std::string> paths;

  static constexpr std::string_view kName = "UploadGuardView";
  static constexpr auto kFields =
      json::fields(json::required(&UploadGuardView::modified, "modified"),
                   json::required(&UploadGuardView::suspicious, "suspicious"),
                   json::required(&UploadGuardView::ransomware, "ransomware"),
                   json::required(&UploadGuardView::encrypted, "encrypted"),
                   json::required(&UploadGuardView::reported, "reported"),
                   json::optional(&UploadGuardView::restore_point_url, "restore_point_url"),
                   json::required(&UploadGuardView::restore_point_known, "restore_point_known"),
                   json::required(&UploadGuardView::paths, "paths"));

  friend bool operator==(const UploadGuardView&, const UploadGuardView&) = default;
};

// A mass change held for the user's decision.
struct MassChangeView {
  // What the decision names: the perimeter key, "|" and the engine's own id.
  std::string id;
  // This default and the next are real values, a deletion and an upload, not marks for "unknown",
  // so whoever builds the view must set both.
  protocol::MassChangeKind kind = protocol::MassChangeKind::kDelete;
  protocol::ChangeDirection direction = protocol::ChangeDirection::kUpload;
  // Samples.
  std::vector<std::string> paths;
  std::string perimeter;
  std::optional<std::string> space;
  // Empty when there are none, which is written as an empty array; an absent `space` becomes null
  // instead.
  std::vector<std::string> shared_folders;
  // The local folder looks emptied.
  bool whole_folder = false;

  static constexpr std::string_view kName = "MassChangeView";
  static constexpr auto kFields = json::fields(
      json::required(&MassChangeView::id, "id"), json::required(&MassChangeView::kind, "kind"),
      json::required(&MassChangeView::direction, "direction"),
      json::required(&MassChangeView::paths, "paths"),
      json::required(&MassChangeView::perimeter, "perimeter"),
      json::optional(&MassChangeView::space, "space"),
      json::required(&MassChangeView::shared_folders, "shared_folders"),
      json::required(&MassChangeView::whole_folder, "whole_folder"));

  friend bool operator==(const MassChangeView&, const MassChangeView&) = default;
};

// A folder of the personal archive in the selective-sync dialog.
struct SelectionFolder {
  std::string id;
  // Folders travel as a flat list in `SelectionView::folders`, so nesting is expressed only
  // through this link.
  std::optional<std::string> parent;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  std::uint64_t local_size = 0;
  bool online_only = false;

  static constexpr std::string_view kName = "SelectionFolder";
  static constexpr auto kFields =
      json::fields(json::required(&SelectionFolder::id, "id"),
                   json::optional(&SelectionFolder::parent, "parent"),
                   json::required(&SelectionFolder::name, "name"),
                   json::required(&SelectionFolder::size, "size"),
                   json::required(&SelectionFolder::files, "files"),
                   json::required(&SelectionFolder::local_size, "local_size"),
                   json::required(&SelectionFolder::online_only, "online_only"));

  friend bool operator==(const SelectionFolder&, const SelectionFolder&) = default;
};

// One space in the selective-sync dialog; unlike a `SelectionFolder`, it may come without figures.
struct SelectionSpace {
  std::string id;
  std::string name;
  bool selected = false;
  // Absent differs from 0: null means that there is no figure, 0 that the space holds no bytes.
  // The same goes for `files`.
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> files;
  // Its local copy is being removed.
  bool freeing = false;

  static constexpr std::string_view kName = "SelectionSpace";
  static constexpr auto kFields = json::fields(
      json::required(&SelectionSpace::id, "id"), json::required(&SelectionSpace::name, "name"),
      json::required(&SelectionSpace::selected, "selected"),
      json::optional(&SelectionSpace::size, "size"),
      json::optional(&SelectionSpace::files, "files"),
      json::required(&SelectionSpace::freeing, "freeing"));

  friend bool operator==(const SelectionSpace&, const SelectionSpace&) = default;
};

// The selective-sync dialog.
struct SelectionView {
  bool first_choice = false;
  // The folder list is complete.
  bool ready = false;
  // May be partial until `ready` is set, so a folder missing before then is no proof that it does
  // not exist.
  std::vector<SelectionFolder> folders;
  // Kept apart from `folders`, whose entries carry their own sizes and counts.
  std::uint64_t root_files_size = 0;
  std::uint64_t root_files = 0;
  // The totals are stored, not derived here, so whoever changes the parts has to refresh them as
  // well.
  std::uint64_t total_size = 0;
  std::uint64_t total_files = 0;
  // Bytes already on this computer.
  std::uint64_t total_local = 0;
  bool workspaces_available = false;
  std::vector<SelectionSpace> spaces;
  // Null when there is no figure; a reader must not take it for a full disk.
  std::optional<std::uint64_t> free_disk;

  static constexpr std::string_view kName = "SelectionView";
  static constexpr auto kFields =
      json::fields(json::required(&SelectionView::first_choice, "first_choice"),
                   json::required(&SelectionView::ready, "ready"),
                   json::required(&SelectionView::folders, "folders"),
                   json::required(&SelectionView::root_files_size, "root_files_size"),
                   json::required(&SelectionView::root_files, "root_files"),
                   json::required(&SelectionView::total_size, "total_size"),
                   json::required(&SelectionView::total_files, "total_files"),
                   json::required(&SelectionView::total_local, "total_local"),
                   json::required(&SelectionView::workspaces_available, "workspaces_available"),
                   json::required(&SelectionView::spaces, "spaces"),
                   json::optional(&SelectionView::free_disk, "free_disk"));

  friend bool operator==(const SelectionView&, const SelectionView&) = default;
};

// The service status the UI shows.
// What the cycles running now still transfer, over all perimeters.
struct ProgressView {
  std::uint64_t pending_uploads = 0;
  std::uint64_t pending_downloads = 0;
  std::uint64_t bytes_done = 0;
  // Starts at 0, so code that divides `bytes_done` by it has to check for zero first. With 50 of
  // 200 the share is 25 percent.
  std::uint64_t bytes_total = 0;

  static constexpr std::string_view kName = "ProgressView";
  static constexpr auto kFields =
      json::fields(json::required(&ProgressView::pending_uploads, "pending_uploads"),
                   json::required(&ProgressView::pending_downloads, "pending_downloads"),
                   json::required(&ProgressView::bytes_done, "bytes_done"),
                   json::required(&ProgressView::bytes_total, "bytes_total"));

  friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

// The root object for the UI's status. The view types it holds by value are defined above it
// because a member needs a complete type.
struct StatusView {
  // Over all perimeters.
  engine::events::EngineState state = engine::events::EngineState::Syncing{};
  // By the user.
  bool paused = false;
  // Separate from the figures inside `account`; nothing here copies one to the other, so whoever
  // fills the status has to keep them in agreement.
  std::optional<std::uint64_t> quota_used;
  std::optional<std::uint64_t> quota_total;
  std::uint64_t pending_mass_changes = 0;
  // Milliseconds since the Unix epoch.
  std::optional<std::uint64_t> next_retry_at_ms;
  // Out of watches: changes are found by the more frequent full scans.
  bool local_watch_limited = false;
  // Null while there is no account to show, so a reader must check it before using the name or
  // groups.
  std::optional<AccountView> account;
  std::vector<PerimeterView> perimeters;
  WorkspacesView workspaces;
  layout::SharesView shares;
  layout::PleskBackupView plesk_backup;
  AccountKind account_kind = AccountKind::kUnknown;
  // Its presence is the signal: a pause whose counters are all 0 is still a pause, and null means
  // there is none.
  std::optional<UploadGuardView> upload_guard;
  std::optional<AccountCapabilities> capabilities;
  // Deletions waiting for the user's confirmation.
  std::uint64_t pending_deletes = 0;
  std::optional<std::string> account_settings_url;
  // Hashes of the cached organisation logos, light and dark.
  std::optional<std::string> logo;
  // Absent independently of `logo`, so one variant can be there without the other.
  std::optional<std::string> logo_dark;
  bool wipe_requested = false;
  // The first choice of folders is still to be made.
  bool first_choice = false;
  // None while nothing transfers.
  std::optional<ProgressView> progress;

  static constexpr std::string_view kName = "StatusView";
  // Lists the members in the order of their declaration; nested views bring their own tables.
  static constexpr auto kFields = json::fields(
      json::required(&StatusView::state, "state"), json::required(&StatusView::paused, "paused"),
      json::optional(&StatusView::quota_used, "quota_used"),
      json::optional(&StatusView::quota_total, "quota_total"),
      json::required(&StatusView::pending_mass_changes, "pending_mass_changes"),
      json::optional(&StatusView::next_retry_at_ms, "next_retry_at_ms"),
      json::required(&StatusView::local_watch_limited, "local_watch_limited"),
      json::optional(&StatusView::account, "account"),
      json::required(&StatusView::perimeters, "perimeters"),
      json::required(&StatusView::workspaces, "workspaces"),
      json::required(&StatusView::shares, "shares"),
      json::required(&StatusView::plesk_backup, "plesk_backup"),
      json::required(&StatusView::account_kind, "account_kind"),
      json::optional(&StatusView::upload_guard, "upload_guard"),
      json::optional(&StatusView::capabilities, "capabilities"),
      json::required(&StatusView::pending_deletes, "pending_deletes"),
      json::optional(&StatusView::account_settings_url, "account_settings_url"),
      json::optional(&StatusView::logo, "logo"),
      json::optional(&StatusView::logo_dark, "logo_dark"),
      json::required(&StatusView::wipe_requested, "wipe_requested"),
      json::required(&StatusView::first_choice, "first_choice"),
      json::optional(&StatusView::progress, "progress"));

  // Reaches into the nested views, so two statuses that differ only in `bytes_done`, say 100 and
  // 101, are unequal.
  friend bool operator==(const StatusView&, const StatusView&) = default;
};

}  // namespace corvessa::service
