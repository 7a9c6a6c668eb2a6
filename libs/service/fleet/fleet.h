#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/exec/config.h"
#include "engine/exec/engine.h"
#include "engine/perimeter.h"
#include "platform/rules.h"
#include "protocol/error.h"
#include "protocol/plesk_backup.h"
#include "protocol/server_info.h"
#include "protocol/shared.h"
#include "protocol/sync_api.h"
#include "protocol/workspace.h"
#include "protocol/workspace_role.h"
#include "service/capabilities.h"
#include "service/events.h"
#include "service/fleet/cross_registry.h"
#include "service/fleet/db_claims.h"
#include "service/fleet/reserved_names.h"
#include "service/fleet/sink.h"
#include "service/layout/marker.h"
#include "service/layout/plesk_layout.h"
#include "service/layout/shares_layout.h"
#include "service/layout/spaces_layout.h"
#include "service/layout/workspace_names.h"
#include "service/protection.h"
#include "service/service_error.h"
#include "service/shared.h"
#include "service/web_todo.h"

namespace corvessa::http {
class HttpSync;
}

namespace corvessa::service::fleet {

// What the service hands over to open the fleet.
struct FleetParams {
  engine::exec::EngineConfig config;
  std::optional<protocol::ServerInfo> server;
  // Absolute.
  std::string root;
  // The account's folder inside "stati" of the data directory.
  std::string state_dir;
  // The personal perimeter's state database.
  std::string db_path;
  layout::WorkspaceNames names;
  layout::RootMarker marker;
  ProtectionSettings protection;
  std::shared_ptr<protocol::SyncApi> client;
  std::shared_ptr<Snapshot> shared;
  DesktopCallback callback;
  // The start found no room for the root's owner marker.
  bool marker_owed = false;
};

// One open space perimeter.
struct Space {
  engine::exec::Engine engine;
  // On the server, as last listed.
  std::string name;
  // One component inside the spaces folder.
  std::string folder;
  std::optional<std::string> role_label;
  // The space's cursor in the server's last list.
  std::optional<std::string> cursor;
  engine::perimeter::PerimeterRights rights;
  protocol::WorkspaceRole role = protocol::WorkspaceRole::kUnknown;

  // Whether the engine should run a cycle in this round.
  bool has_news();
};

// One open share perimeter.
struct Share {
  engine::exec::Engine engine;
  // The folder name made from the share's name and owner.
  std::string name;
  // One component inside the shares folder.
  std::string folder;
  std::optional<std::string> cursor;

  // Whether the round should run the engine: the server's cursor moved, or
  // an item's retry is due.
  bool has_news();
};

// Why a share perimeter is closed.
enum class ShareRemoval : std::uint8_t { kRevoked, kDeselected, kFolderRemoved };
// "Revoked", "Deselected", "FolderRemoved".
std::string_view display_name(ShareRemoval reason);

// The open website-backup perimeter.
struct PleskEngine {
  engine::exec::Engine engine;
  std::optional<std::string> cursor;

  // As for a share.
  bool has_news();
};

// Why the website-backup perimeter is closed.
enum class PleskRemoval : std::uint8_t { kUnavailable, kDeselected, kFolderRemoved };
// "Unavailable", "Deselected", "FolderRemoved".
std::string_view display_name(PleskRemoval reason);

// The website-backup folder as last read from the server.
struct PleskNotAsked {};
using PleskFolderState = std::variant<PleskNotAsked, std::optional<protocol::PleskBackupFolder>>;

// Owns every engine of the signed-in account and what they share. Built on
// the service's starter thread, then used by the service thread alone.
class Fleet {
 public:
  static std::expected<Fleet, ServiceError> open(FleetParams params);

  Fleet(Fleet&&) noexcept = default;
  Fleet& operator=(Fleet&&) noexcept = default;

  // The views of the snapshot, rebuilt from what the fleet knows now.
  void update_ws_view();
  void update_shares_view();
  void update_plesk_view();
  void update_selection_view();

  // The protection of a space engine whose folder is at `prefix`.
  struct Protection {
    std::optional<engine::exec::MassProtection> mass;
    bool upload_guard = false;
    engine::Exclusions exclusions;
  };
  Protection protection_for(std::string_view prefix) const;
  // The user's protection settings and the account kind, onto every engine.
  void apply_protection();
  // Records the user's pause; engines opened later start with it.
  void set_user_paused(bool paused);
  // The user's answer to one pending mass change, routed by its id.
  void resolve_mass_change(std::string_view id, bool accept);
  // A notice of the fleet itself, for the space when one is named.
  void emit_notice(std::optional<std::string> space_id, std::optional<std::string> space_name,
                   ServiceNotice notice);

  // Whether the server asked to wipe this computer.
  bool wipe_requested(const http::HttpSync* client) const;

  // Spaces.
  // Opens, renames and sets aside the space perimeters as the server's list
  // and the user's choices say; the error, already logged, only when the
  // list could not be read.
  std::optional<protocol::ClientError> sync_workspaces();
  // The folder name a space gets inside the spaces folder.
  std::string folder_for(std::string_view id, std::string_view name) const;
  // Closes every space engine and forgets the server's list; folders,
  // layout and databases stay.
  void disable_workspaces();
  void forget_perimeter(std::string_view id);
  // The user's choice for one space.
  void set_selected(const std::string& id, bool selected);
  // Closes the space's engine and queues its folder to be set aside.
  void archive(const std::string& id, layout::ArchiveReason reason);
  void retry_pending_archives();
  // Errors are logged; the in-memory layout holds.
  void save_layout();
  // After the local copies of a space switched to online only are freed:
  // sets its folder aside when it still holds user files, else removes it
  // and the space's database.
  void remove_evicted_space(const std::string& id);

  // Shares.
  // One pass over the server's share list: new, gone, selected, deselected.
  void reconcile_shares();
  void set_share_selected(const std::string& id, bool selected);
  // Folder, layout entry and open engine for a selected share.
  void ensure_share(const protocol::SharedFolder& share);
  void remove_share(const std::string& id, ShareRemoval reason);
  // Moves the folders of removed shares to the trash; retried every round.
  void retry_pending_removals();
  // The feature is off: every share engine closes, the layout stays.
  void disable_shares();
  void save_shares_layout();

  // Website backup.
  // Opens or keeps the copy of the folder the server listed.
  void ensure_plesk(const protocol::PleskBackupFolder& folder);
  void remove_plesk(PleskRemoval reason);
  // Carry out a pending deletion or setting-aside of the local copy.
  void retry_plesk_removal();
  void retry_plesk_archive();
  void save_plesk_layout();
  void forget_plesk_perimeter();
  // The user turns the copy on or off.
  void set_plesk_selected(bool selected);
  // The user's answer to the question whether to keep the copy: a copy let
  // go is set aside, not deleted.
  void answer_plesk_choice(bool keep);

  // Engines and their settings.
  engine::exec::EngineConfig config;
  engine::exec::Engine main;
  std::map<std::string, Space> spaces;
  std::map<std::string, Share> shares;
  std::optional<PleskEngine> plesk;
  // Bytes required and available while the website-backup copy waits for
  // disk space.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> plesk_no_space;

  // Server and account knowledge.
  std::shared_ptr<protocol::SyncApi> client;
  std::optional<protocol::ServerInfo> server;
  std::optional<std::vector<protocol::WorkspaceInfo>> space_list;
  std::optional<std::vector<protocol::SharedFolder>> share_list;
  PleskFolderState plesk_folder;

  // Local layout.
  std::string root;
  std::string state_dir;
  layout::WorkspaceNames names;
  layout::RootMarker marker;
  // "prima-scelta.json"; empty when the state directory has no data
  // directory above it.
  std::string first_choice_file;
  layout::SpacesLayout layout;
  layout::SharesLayout shares_layout;
  layout::PleskLayout plesk_layout;
  ProtectionSettings protection;

  // Shared objects.
  std::shared_ptr<const platform::PlatformRules> rules;
  std::shared_ptr<ReservedNames> reserved;
  std::shared_ptr<CrossRegistry> cross;
  // Every perimeter's database, claimed before its engine opens.
  DatabaseClaims databases;
  std::shared_ptr<Snapshot> shared;
  DesktopCallback callback;

  // Flags.
  bool first_choice = false;
  bool user_paused = false;
  bool workspaces_unavailable_notified = false;
  std::optional<bool> workspaces_enabled;
  std::optional<bool> shares_enabled;
  std::optional<bool> plesk_enabled;
  AccountKind account_kind = AccountKind::kUnknown;
  // Spaces.
  // The account has been read in this run.
  bool account_seen = false;
  // The personal engine has had its pass, or was skipped without error.
  bool personal_pass_done = false;
  // The organisation's choice for new spaces.
  std::optional<bool> workspaces_default_sync;

  // Snapshot refresh and account refresh.

  // Rewrites the snapshot's states, perimeters, mass changes, quota,
  // upload-guard summary and paused flag from what every open engine says
  // now, then the aggregate state and the views.
  void refresh_shared(bool paused);

  // What the account refresh remembers between reads.
  // The account's features at the last read that named any.
  std::optional<std::vector<std::string>> features;
  // The web to-do list as last read.
  std::optional<std::vector<WebTodoItem>> web_todo;

 private:
  explicit Fleet(engine::exec::Engine main_engine) : main(std::move(main_engine)) {}
};

// Records the server's wipe request and tells the desktop layer, which then
// wipes this computer's copy.
void start_wipe(Fleet& fleet);

}  // namespace corvessa::service::fleet
