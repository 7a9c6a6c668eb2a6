/*
 * Brings open engines, space folders and the saved layout into line with the list of spaces read
 * from the server. sync_workspaces fetches the list, archives ids that dropped out of it and hands
 * the remaining entries to sync_space, which decides on new spaces, settles folder names and opens
 * engines. Opening needs, in this order, the spaces folder, a layout entry for the id and a claim
 * on the space's database; close_space gives the claim back once the engine is gone. Choices and
 * folder names live in fleet.layout and go to disk through save_layout, so they outlast the
 * process.
 */
#include "service/fleet/spaces.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/join_path.h"
#include "platform/relpath.h"
#include "platform/std_fs.h"
#include "service/account/state_dir.h"
#include "service/debug_text.h"
#include "service/fleet/fleet.h"
#include "service/fleet/mounted.h"
#include "service/fleet/perimeter_engine.h"
#include "service/fleet/root_check.h"
#include "service/fleet/state_db.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"
#include "service/space_api.h"

namespace corvessa::service::fleet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRootUnreachable = "cartella sincronizzata non raggiungibile";

using logfile::info;
using logfile::warn;
void error(std::string_view message) { logfile::write(logfile::kError, message); }

// Key for the space's state in Shared and for its cross-perimeter registration. open_space and
// forget_perimeter must agree on it, or closed spaces would leave entries behind. Id "7" gives
// "ws:7".
std::string space_key(std::string_view id) { return "ws:" + std::string(id); }

// Used for the log line in open_space. There is no default case, so a compiler can point out a
// role added later; a value outside the enumeration still ends as "Unknown".
std::string_view role_text(protocol::WorkspaceRole role) {
  switch (role) {
    case protocol::WorkspaceRole::kAdmin:
      return "Admin";
    case protocol::WorkspaceRole::kEditor:
      return "Editor";
    case protocol::WorkspaceRole::kContributor:
      return "Contributor";
    case protocol::WorkspaceRole::kUnknown:
      break;
  }
  return "Unknown";
}

std::string rights_text(const engine::perimeter::PerimeterRights& rights) {
  return debug::Record("PerimeterRights")
      .field("delete", debug::flag(rights.delete_))
      .field("move_", debug::flag(rights.move_))
      .field("write", debug::flag(rights.write))
      .done();
}

// Delete and move follow the listed permissions while write is fixed to true, so only the first
// two can change between one list and the next.
engine::perimeter::PerimeterRights rights_of(const protocol::WorkspaceInfo& space) {
  return {.delete_ = space.permissions.remove, .move_ = space.permissions.move, .write = true};
}

// Creates the folder and its parents, but never a root that is gone: that
// would fill an empty mount point.
std::expected<void, std::string> make_dirs(const std::string& root, const std::string& folder) {
  std::error_code failed;
  // A root that cannot be examined counts as unreachable too, since is_directory returns false on
  // an error.
  if (!fs::is_directory(root, failed)) return std::unexpected(std::string(kRootUnreachable));
  fs::create_directories(folder, failed);
  // create_directories also returns false when the folder already exists, so the error code is
  // what tells a failure.
  if (failed) return std::unexpected(failed.message());
  return {};
}

// Checks both folders and open engines, as an id may be in just one of them. With folders 7 and 8,
// engine 7 open and only 8 listed, the result is 7; an empty list makes all known ids gone. The
// ids are copied out, so the caller can archive while looping without iterating over a map that
// changes.
std::vector<std::string> gone_spaces(const Fleet& fleet,
                                     const std::vector<protocol::WorkspaceInfo>& list) {
  std::set<std::string> listed;
  for (const auto& space : list) listed.insert(space.id);
  std::set<std::string> gone;
  for (const auto& [id, folder] : fleet.layout.folders) {
    if (!listed.contains(id)) gone.insert(id);
  }
  for (const auto& [id, space] : fleet.spaces) {
    if (!listed.contains(id)) gone.insert(id);
  }
  return {gone.begin(), gone.end()};
}

// The kept entry of `id` in the list read before, if any.
const protocol::WorkspaceInfo* listed_before(const Fleet& fleet, const std::string& id) {
  // Still the previous read: sync_workspaces assigns space_list only after first_of_each has
  // returned.
  if (!fleet.space_list) return nullptr;
  for (const protocol::WorkspaceInfo& space : *fleet.space_list) {
    if (space.id == id) return &space;
  }
  return nullptr;
}

// The first entry of an id wins: two names for one space would rename its
// folder back and forth on every read. A repetition is logged when the kept
// entry is new to the fleet, not again at every read.
std::vector<protocol::WorkspaceInfo> first_of_each(const Fleet& fleet,
                                                   std::vector<protocol::WorkspaceInfo> listed) {
  std::vector<protocol::WorkspaceInfo> kept;
  std::map<std::string, std::size_t> at;
  for (protocol::WorkspaceInfo& space : listed) {
    // Stores the position the entry will have in `kept`, not a pointer, because push_back may move
    // the elements. For 7 "Team" followed by 7 "Altro", the first stores index 0 and the second
    // finds it, so kept[0] wins.
    const auto [first, fresh] = at.try_emplace(space.id, kept.size());
    if (fresh) {
      kept.push_back(std::move(space));
      continue;
    }
    const protocol::WorkspaceInfo& winner = kept[first->second];
    const protocol::WorkspaceInfo* before = listed_before(fleet, space.id);
    // On the next read of the same pair the previous list already holds "Team" for 7, so nothing
    // is logged; a winner with a different name warns again.
    if (before == nullptr || before->name != winner.name) {
      warn(fmt::format("spazio {} elencato più volte dal server: vale «{}», ignorato «{}»",
                       space.id, winner.name, space.name));
    }
  }
  return kept;
}

bool any_undecided(const Fleet& fleet, const std::vector<protocol::WorkspaceInfo>& list) {
  for (const auto& space : list) {
    if (fleet.layout.is_undecided(space.id)) return true;
  }
  return false;
}

// Gives the spaces folder a name once, and makes it with its marker.
std::expected<std::string, std::string> ensure_spaces_folder(Fleet& fleet) {
  // The name is saved before the folder is made, so if make_dirs fails, the next call reuses that
  // name instead of choosing another.
  if (!fleet.layout.folder_name) {
    std::string name = layout::choose_free_name(
        *fleet.rules, fleet.root, fleet.names.workspaces_folder, fleet.names.app_label);
    info(fmt::format("cartella degli spazi: {}", name));
    set_reserved(*fleet.reserved, "workspaces", name);
    fleet.layout.folder_name = std::move(name);
    if (!fleet.layout.archive_name) fleet.layout.archive_name = fleet.names.archive_folder;
    fleet.save_layout();
  }
  const std::string folder = platform::join_path(fleet.root, *fleet.layout.folder_name);
  if (auto made = make_dirs(fleet.root, folder); !made) return std::unexpected(made.error());
  // A matching marker is left alone, so repeated passes do not rewrite the file.
  if (layout::RootMarker::read_file(folder, layout::kSpacesMarker) != fleet.marker) {
    (void)fleet.marker.write_file(folder, layout::kSpacesMarker);
  }
  return folder;
}

// A space waiting to be set aside keeps its folder when it is selected again.
void reclaim_pending(Fleet& fleet, const std::string& id) {
  auto& pending = fleet.layout.pending_archive;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->id != id) continue;
    // Takes over the old server name as well as the folder. If the space was renamed while it
    // waited, sync_space then sees the difference and calls rename_folder.
    fleet.layout.folders[id] = {.folder = it->folder, .server_name = it->name};
    // The strings were copied out above; after the erase `it` is invalid, so the loop must end
    // here.
    pending.erase(it);
    return;
  }
}

// Never over a folder that appeared meanwhile under the new name.
std::expected<void, std::string> rename_inside(const std::string& spaces_dir,
                                               const std::string& from, const std::string& to) {
  auto dir = platform::StdFs::open(spaces_dir);
  if (!dir) return std::unexpected(dir.error().message);
  // Something may create the target between the existence checks in rename_folder and this call;
  // the no-replace form turns that into an error instead of an overwrite.
  auto renamed = dir->rename_noreplace(platform::RelPath({from}), platform::RelPath({to}));
  if (!renamed) return std::unexpected(renamed.error().message);
  return {};
}

void rename_folder(Fleet& fleet, const protocol::WorkspaceInfo& space,
                   const std::string& spaces_dir) {
  layout::SpaceFolder& entry = fleet.layout.folders.at(space.id);
  // A copy, because entry.folder is overwritten before the notice that reports the old path.
  const std::string old_name = entry.folder;
  const std::string new_name = fleet.folder_for(space.id, space.name);
  // Names that sanitise alike give the same key: "A:B" and "A?B" both become "A_B", so nothing
  // moves on disk and only server_name changes.
  if (fleet.rules->name_key(new_name) != fleet.rules->name_key(old_name)) {
    const fs::path dir(spaces_dir);
    std::error_code failed;
    // If the old folder is missing, the new name is taken or a check fails, the entry keeps its
    // old folder name.
    if (fs::exists(dir / old_name, failed) && !fs::exists(dir / new_name, failed) && !failed) {
      if (auto renamed = rename_inside(spaces_dir, old_name, new_name); !renamed) {
        warn(fmt::format("spazio {}: cartella non rinominata ({}), resta {}",
                         debug::bare_text(space.id), renamed.error(), old_name));
      } else {
        info(fmt::format("spazio {} rinominato: cartella {} → {}", debug::bare_text(space.id),
                         old_name, new_name));
        entry.folder = new_name;
        const std::string& w = *fleet.layout.folder_name;
        fleet.emit_notice(space.id, space.name,
                          ServiceNotice::WorkspaceRenamed{.from = layout::join_rel(w, old_name),
                                                          .to = layout::join_rel(w, new_name)});
      }
    }
  }
  // Recorded even when the folder could not be renamed. Otherwise refresh_open_space would find a
  // difference at every read, closing and reopening the engine each time.
  fleet.layout.folders.at(space.id).server_name = space.name;
  fleet.save_layout();
}

// Expects layout.folder_name to be set and layout.folders to hold the id, which sync_space
// arranges beforehand. An early return leaves the space out of fleet.spaces, so the next pass
// through the list tries again.
void open_space(Fleet& fleet, const protocol::WorkspaceInfo& space) {
  const std::string& id = space.id;
  const std::string& w = *fleet.layout.folder_name;
  const std::string folder_name = fleet.layout.folders.at(id).folder;
  auto scoped = fleet.client->workspace(id);
  if (!scoped || !*scoped) {
    warn("il client non gestisce gli spazi di lavoro");
    return;
  }
  auto api = std::make_shared<SpaceApi>(space.root_id.text(), std::move(*scoped));

  const std::string folder = platform::join_path(platform::join_path(fleet.root, w), folder_name);
  if (auto made = make_dirs(fleet.root, folder); !made) {
    error(
        fmt::format("cartella dello spazio {} non creata: {}", debug::bare_text(id), made.error()));
    return;
  }
  // Has to be in place before the engine works: the root check below receives the same id, and
  // folder_for recognises a space's own folder by this marker.
  if (layout::read_space_marker(folder) != id) (void)layout::write_space_marker(folder, id);

  auto std_fs = platform::StdFs::open(folder);
  if (!std_fs) return;
  const std::string archive_name = fleet.layout.archive_name.value_or(fleet.names.archive_folder);
  // Lies under the archive folder, beside the space's folder rather than in it, and so outside the
  // tree that std_fs was opened on.
  std_fs->set_aside_dir((fs::path(fleet.root) / w / archive_name / folder_name).string());

  const fs::path db = space_db_path(fleet.state_dir, id);
  std::error_code failed;
  fs::create_directories(db.parent_path(), failed);
  if (failed) return;
  account::restrict_dir(db.parent_path().string());
  // Two perimeters on one database would overwrite each other's state.
  if (!fleet.databases.claim(db)) return;

  const std::string key = space_key(id);
  // Path relative to the synchronised root, for example "Spazi di lavoro/Team"; the sink and the
  // protection lookup share it.
  const std::string prefix = layout::join_rel(w, folder_name);
  auto sink = make_sink(SinkPlace{.key = key, .prefix = prefix, .display_name = space.name},
                        fleet.shared, fleet.callback);
  const engine::perimeter::PerimeterRights rights = rights_of(space);

  auto engine = open_claimed_engine(
      fleet, db, std::move(*std_fs), std::move(api), std::move(sink), fleet.config,
      perimeter_root_check(fleet.root, fleet.marker, layout::kSpaceMarker, id));
  if (!engine) {
    error(fmt::format("motore dello spazio {} non aperto: {}", debug::bare_text(id),
                      engine.error().message()));
    return;
  }
  engine->set_rights(rights);
  engine->set_cross_perimeter(engine::exec::CrossRegistration{key, fleet.cross});
  Fleet::Protection protection = fleet.protection_for(prefix);
  engine->set_protection(protection.mass, protection.upload_guard,
                         std::move(protection.exclusions));
  engine->set_user_paused(fleet.user_paused);
  engine->set_root_web_url(space.web_url);
  (void)engine->force_remote_snapshot();
  info(fmt::format("spazio {} aperto nella cartella {} ({})", debug::bare_text(id), folder_name,
                   role_text(space.role)));
  // Reads the state while `engine` still owns the object; the emplace below moves it away.
  fleet.shared->update([&](Shared& s) { s.states.insert_or_assign(key, engine->state()); });
  fleet.spaces.emplace(id, Space{.engine = std::move(*engine),
                                 .name = space.name,
                                 .folder = folder_name,
                                 .role_label = space.role_label,
                                 .cursor = space.cursor.text(),
                                 .rights = rights,
                                 .role = space.role});
}

// Updates an open space from the list; true when the engine stays open as
// it is.
bool refresh_open_space(Fleet& fleet, const protocol::WorkspaceInfo& listed) {
  auto it = fleet.spaces.find(listed.id);
  if (it == fleet.spaces.end()) return false;
  Space& space = it->second;
  // This is the value has_news compares with the engine's stored cursor, so a newly listed cursor
  // makes the space due for work.
  space.cursor = listed.cursor.text();
  space.role = listed.role;
  space.role_label = listed.role_label;
  if (const auto rights = rights_of(listed); rights != space.rights) {
    info(fmt::format("spazio {}: permessi {}", debug::bare_text(listed.id), rights_text(rights)));
    space.engine.set_rights(rights);
    space.rights = rights;
  }
  space.name = listed.name;
  const auto folder = fleet.layout.folders.find(listed.id);
  if (folder == fleet.layout.folders.end() || folder->second.server_name == listed.name) {
    return true;
  }
  // The engine and its database claim must go before the folder moves. Returning false then lets
  // sync_space continue to rename_folder and open_space.
  close_space(fleet, listed.id);
  return false;
}

void decide_new_space(Fleet& fleet, const protocol::WorkspaceInfo& space) {
  // An account default that is not known counts as no: the space stays online and nothing is
  // created locally.
  const bool synchronise = fleet.workspaces_default_sync.value_or(false);
  info(fmt::format("spazio {} nuovo: {}", debug::bare_text(space.id),
                   synchronise ? "da sincronizzare" : "solo online"));
  fleet.layout.choose(space.id, synchronise);
  fleet.save_layout();
}

void sync_space(Fleet& fleet, const protocol::WorkspaceInfo& space, bool root_ours) {
  const std::string& id = space.id;
  if (fleet.layout.is_undecided(id)) {
    // Without account data the space stays undecided, so a later pass can still apply the
    // account's default.
    if (!fleet.account_seen) return;
    decide_new_space(fleet, space);
  }
  // An evicting space is no longer selected, so without this return it would reach the archive
  // call below before its local copies are freed.
  if (fleet.layout.evicting.contains(id)) return;
  if (!fleet.layout.selected.contains(id)) {
    if (fleet.layout.folders.contains(id)) fleet.archive(id, layout::ArchiveReason::kDeselected);
    return;
  }
  if (fleet.first_choice) return;
  // Comes before the root check because updating cursor, role and rights touches no folder.
  if (refresh_open_space(fleet, space)) return;
  // Folders are made and renamed only in a root that is there and ours.
  if (!root_ours) return;

  auto spaces_dir = ensure_spaces_folder(fleet);
  if (!spaces_dir) {
    error(fmt::format("cartella degli spazi non creata: {}", spaces_dir.error()));
    return;
  }
  // Must precede the lookup below, or the space would get a new folder name while its old folder
  // still waits to be set aside.
  reclaim_pending(fleet, id);
  if (!fleet.layout.folders.contains(id)) {
    fleet.layout.folders[id] = {.folder = fleet.folder_for(id, space.name),
                                .server_name = space.name};
    fleet.save_layout();
  }
  if (fleet.layout.folders.at(id).server_name != space.name) {
    rename_folder(fleet, space, *spaces_dir);
  }
  open_space(fleet, space);
}

}  // namespace

void close_space(Fleet& fleet, const std::string& id) {
  auto it = fleet.spaces.find(id);
  if (it == fleet.spaces.end()) return;
  // Destroy the engine first and release the path second; the other way round, a new claim could
  // succeed while the old engine still has the database open. `id` is read after the erase, so it
  // must not refer to the key inside fleet.spaces.
  fleet.spaces.erase(it);
  fleet.databases.release(space_db_path(fleet.state_dir, id));
}

// Doubt counts as news: a stored cursor that is unreadable or absent, or no listed cursor, gives
// true. When both are equal, only an item due for retry is a reason to run.
bool Space::has_news() {
  const auto stored = engine.remote_cursor();
  if (!stored || !*stored) return true;
  if (cursor && *cursor == **stored) return engine.item_retry_due();
  return true;
}

// An error is returned only when the list cannot be read; nullopt also covers passes that were
// skipped and a feature the server has switched off.
std::optional<protocol::ClientError> Fleet::sync_workspaces() {
  if (!workspaces_enabled.value_or(false)) return std::nullopt;
  // Spaces wait for the personal pass unless the spaces folder already has a name.
  if (!personal_pass_done && !layout.folder_name) return std::nullopt;

  auto listed = client->list_workspaces();
  if (!listed) {
    const auto* api = listed.error().api_error();
    if (api && api->code == protocol::ErrorCode::kFeatureDisabled) {
      // With the flag false, later calls return before any request until it is set to true again.
      workspaces_enabled = false;
      disable_workspaces();
      return std::nullopt;
    }
    warn(fmt::format("elenco degli spazi non letto: {}", protocol::to_string(listed.error())));
    return listed.error();
  }
  if (workspaces_unavailable_notified) {
    workspaces_unavailable_notified = false;
    emit_notice(std::nullopt, std::nullopt, ServiceNotice::WorkspacesAvailable{});
  }
  space_list = first_of_each(*this, std::move(listed->workspaces));
  // The loops work on a copy, so they do not depend on space_list staying as it is while the fleet
  // changes.
  const std::vector<protocol::WorkspaceInfo> list = *space_list;

  // Runs before new folder names are chosen, so a name freed by archiving can be used in the same
  // pass.
  for (const std::string& id : gone_spaces(*this, list)) {
    archive(id, layout::ArchiveReason::kRevoked);
  }
  // Asks for the account only when some listed space still needs a decision. If the request fails,
  // the default read earlier stays in force.
  if (account_seen && !list.empty() && any_undecided(*this, list)) {
    if (auto account = client->account()) {
      workspaces_default_sync = account->workspaces_default_sync;
    }
  }
  const bool root_ours = root_is_ours(root, marker);
  if (!root_ours) {
    warn(
        "cartella sincronizzata senza il suo contrassegno: cartelle degli spazi lasciate come "
        "sono");
  }
  for (const protocol::WorkspaceInfo& space : list) sync_space(*this, space, root_ours);

  // Follows the loop because sync_space may have reclaimed pending entries; run earlier, it could
  // set aside the folder of a space just selected again.
  retry_pending_archives();
  update_ws_view();
  return std::nullopt;
}

// Collects the name keys already in use and lets unique_name avoid them: if another space holds
// "Team", the result is "Team (2)". Entries of `id` itself are left out, so a space does not
// collide with its own folder.
std::string Fleet::folder_for(std::string_view id, std::string_view name) const {
  const std::string base = layout::sanitize_space_name(*rules, name, id);
  std::set<std::string> taken;
  // The archive folder sits in the same directory as the space folders, so its name is taken even
  // before it exists on disk.
  taken.insert(rules->name_key(layout.archive_name.value_or(names.archive_folder)));
  for (const auto& [other, entry] : layout.folders) {
    if (other != id) taken.insert(rules->name_key(entry.folder));
  }
  for (const layout::PendingArchive& entry : layout.pending_archive) {
    if (entry.id != id) taken.insert(rules->name_key(entry.folder));
  }
  if (layout.folder_name) {
    std::error_code failed;
    // If the spaces folder does not exist yet, the constructor sets `failed` and the loop is
    // skipped.
    for (fs::directory_iterator it(fs::path(root) / *layout.folder_name, failed), end;
         !failed && it != end; it.increment(failed)) {
      // The space's own folder, found by its marker, is not in the way.
      std::error_code unreadable;
      if (it->is_directory(unreadable) && layout::read_space_marker(it->path().string()) == id) {
        continue;
      }
      taken.insert(rules->name_key(base::utf8::to_valid(it->path().filename().string())));
    }
  }
  return layout::unique_name(
      *rules, base, [&](std::string_view key) { return taken.contains(std::string(key)); });
}

// Removes what open_space registered under this key; close_space itself does not do so.
void Fleet::forget_perimeter(std::string_view id) {
  const std::string key = space_key(id);
  cross->forget(key);
  shared->update([&](Shared& s) { s.states.erase(key); });
}

void Fleet::disable_workspaces() {
  // Taken before the loop empties `spaces`. Folders count as well, so a fleet with no open engine
  // but with known folders still gets the notice.
  const bool had_nothing = spaces.empty() && layout.folders.empty();
  while (!spaces.empty()) {
    // A copy is needed: close_space erases the map entry that owns the key, and the id is used
    // again afterwards.
    const std::string id = spaces.begin()->first;
    close_space(*this, id);
    forget_perimeter(id);
  }
  space_list.reset();
  if (!had_nothing && !workspaces_unavailable_notified) {
    // Holds back repeated notices until sync_workspaces next reads a list and clears the flag.
    workspaces_unavailable_notified = true;
    emit_notice(std::nullopt, std::nullopt, ServiceNotice::WorkspacesUnavailable{});
  }
  publish_aggregate(*shared, callback);
  update_ws_view();
}

}  // namespace corvessa::service::fleet
