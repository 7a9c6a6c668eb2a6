/*
 * Gives a share its folder name, follows changes of that name on disk, and opens and closes its
 * engine. The saved layout entry says where a share lives, while fleet.shares holds only the
 * engines open now; open_share goes from the first to the second and close_share undoes only the
 * second. An open readies the folder and its marker, then the database, then the engine, and stops
 * at the first step that fails. A share must have its layout entry before it is opened, and its
 * engine is closed before its folder is renamed.
 */
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "platform/join_path.h"
#include "platform/relpath.h"
#include "platform/std_fs.h"
#include "service/account/state_dir.h"
#include "service/debug_text.h"
#include "service/fleet/common.h"
#include "service/fleet/fleet.h"
#include "service/fleet/mounted.h"
#include "service/fleet/perimeter_engine.h"
#include "service/fleet/root_check.h"
#include "service/fleet/share_helpers.h"
#include "service/layout/file_io.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"
#include "service/space_api.h"

namespace corvessa::service::fleet {
namespace {

// Looks at the entry itself and does not follow links, so a dangling link still occupies its name.
// A path whose status cannot be read counts as absent.
bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string owner_of(const protocol::SharedFolder& share) { return share.owner.display_name; }

// The share's folder relative to the root, as the sink and the protection lookup need it.
std::string prefix_of(const Fleet& fleet, const layout::ShareFolder& entry) {
  return layout::join_rel(fleet.shares_layout.folder_name.value_or(""), entry.folder);
}

// A folder in the shares folder that is not this share's own.
bool foreign_entry(const std::filesystem::directory_entry& item, const std::string& id) {
  // is_directory follows links, hence the second test. A folder whose marker holds this id is not
  // foreign, so a share can take its own folder back.
  std::error_code error;
  if (!item.is_directory(error) || item.is_symlink(error)) return true;
  return layout::read_share_marker(item.path().string()) != id;
}

}  // namespace

// Collects the names in use and lets share_folder_name find one outside them. Names are compared
// by name_key, so two that the platform rules treat as equal collide. With share 3 in the folder
// "Report", a share 9 whose base name is also "Report" finds that key taken.
std::string share_folder_for(const Fleet& fleet, const protocol::SharedFolder& share) {
  const platform::PlatformRules& rules = *fleet.rules;
  const layout::SharesLayout& layout = fleet.shares_layout;
  // Reserved from the start, because the aside folder may not exist on disk yet.
  std::set<std::string> taken{rules.name_key(shares_aside_name(fleet))};
  for (const auto& [id, entry] : layout.folders) {
    // The share's own entry is left out, or it would clash with itself when it is named anew.
    if (id != share.id) taken.insert(rules.name_key(entry.folder));
  }
  for (const layout::PendingRemoval& pending : layout.pending_removal) {
    // A folder still waiting to be removed keeps its name until it is gone.
    if (pending.id != share.id) taken.insert(rules.name_key(pending.folder));
  }
  if (layout.folder_name) {
    std::error_code error;
    // A folder that cannot be read ends the loop, and then only the names from the layout count.
    for (std::filesystem::directory_iterator it(shares_dir(fleet), error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!base::utf8::is_valid(name)) continue;
      if (foreign_entry(*it, share.id)) taken.insert(rules.name_key(name));
    }
  }
  const std::string base =
      layout::share_base_name(rules, share.name, owner_of(share), fleet.names, share.id);
  return layout::share_folder_name(rules, base, share.id, [&](std::string_view key) {
    return taken.contains(std::string(key));
  });
}

// Must run with the share's engine closed. The folder moves only if the old one is there and the
// new name is free; otherwise the share stays in its old folder under its new server name.
void rename_share_folder(Fleet& fleet, const protocol::SharedFolder& share) {
  auto entry = fleet.shares_layout.folders.find(share.id);
  if (entry == fleet.shares_layout.folders.end()) return;
  layout::ShareFolder& folder = entry->second;
  if (folder.server_name == share.name && folder.owner == owner_of(share)) return;
  const std::string name = share_folder_for(fleet, share);
  if (fleet.rules->name_key(name) != fleet.rules->name_key(folder.folder) &&
      fleet.shares_layout.folder_name &&
      exists(platform::join_path(shares_dir(fleet), folder.folder)) &&
      !exists(platform::join_path(shares_dir(fleet), name))) {
    // The rename never replaces what already has the new name.
    auto fs = platform::StdFs::open(shares_dir(fleet));
    // A failure to open the shares folder takes the same path as a failed rename.
    std::expected<void, platform::FsError> renamed =
        fs ? fs->rename_noreplace(platform::RelPath::parse(folder.folder),
                                  platform::RelPath::parse(name))
           : std::unexpected(fs.error());
    if (renamed) {
      logfile::write(logfile::kInfo, fmt::format("condivisione {} rinominata: cartella {} → {}",
                                                 debug::bare_text(share.id), folder.folder, name));
      // Changed only after the disk has followed, so the layout keeps pointing at the folder that
      // exists.
      folder.folder = name;
    } else {
      logfile::write(logfile::kWarn,
                     fmt::format("condivisione {}: cartella non rinominata ({}), resta {}",
                                 debug::bare_text(share.id), platform::to_string(renamed.error()),
                                 folder.folder));
    }
  }
  // Recorded even when the folder kept its name. Otherwise ensure_share would find the share named
  // anew at every pass and would close and reopen its engine each time.
  folder.server_name = share.name;
  folder.owner = owner_of(share);
  fleet.save_shares_layout();
}

// Leaves the layout and the files alone. The id must not be a reference to the key of the erased
// entry, as it is read again after the erase.
bool close_share(Fleet& fleet, const std::string& id) {
  auto open = fleet.shares.find(id);
  if (open == fleet.shares.end()) return false;
  fleet.shares.erase(open);
  // Released after the engine is destroyed, so nobody can claim the database while it is still
  // open.
  fleet.databases.release(share_db_path(fleet, id));
  return true;
}

// Every early return leaves the share out of fleet.shares, so the next ensure_share tries again.
void open_share(Fleet& fleet, const protocol::SharedFolder& share) {
  auto entry_it = fleet.shares_layout.folders.find(share.id);
  if (entry_it == fleet.shares_layout.folders.end() || !fleet.shares_layout.folder_name) return;
  const layout::ShareFolder entry = entry_it->second;

  auto client = fleet.client->shared(share.id);
  if (!client || !*client) {
    logfile::write(logfile::kWarn, "il client non gestisce le cartelle condivise");
    return;
  }
  auto api =
      std::make_shared<SpaceApi>("0", std::shared_ptr<protocol::SyncApi>(std::move(*client)));

  const std::string folder = platform::join_path(shares_dir(fleet), entry.folder);
  const auto not_made = [&](std::string_view why) {
    logfile::write(logfile::kError, fmt::format("cartella della condivisione {} non creata: {}",
                                                debug::bare_text(share.id), why));
  };
  // Checked here too, because a share that ensure_share reopens after a new name has not gone
  // through make_shares_dir.
  if (!root_is_ours(fleet.root, fleet.marker)) return not_made(kUnreachableRoot);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return not_made(error.message());
  // The marker ties the folder to the share: the engine's root check, the name search and the
  // later removal all read it, so it has to be there before the engine opens.
  if (layout::read_share_marker(folder) != share.id) {
    (void)layout::write_file(platform::join_path(folder, layout::kShareMarker), share.id);
  }

  auto fs = platform::StdFs::open(folder);
  if (!fs) return;
  // Each share has its own place in the aside folder; for the folder "Report" that is Report
  // inside the aside folder.
  fs->set_aside_dir(platform::join_path(
      platform::join_path(shares_dir(fleet), shares_aside_name(fleet)), entry.folder));
  const std::string db_dir = platform::join_path(fleet.state_dir, "condivisi");
  std::filesystem::create_directories(db_dir, error);
  if (error) return;
  // Before the database is created in it.
  account::restrict_dir(db_dir);

  const std::string prefix = prefix_of(fleet, entry);
  const std::string base =
      layout::share_base_name(*fleet.rules, share.name, owner_of(share), fleet.names, share.id);
  auto sink = make_sink(SinkPlace{.key = share_key(share.id),
                                  .local_root = fleet.root,
                                  .prefix = prefix,
                                  .display_name = base},
                        fleet.shared, fleet.callback);
  // Always a read-only copy, whatever the share's edit right.
  engine::exec::EngineConfig config = fleet.config;
  // The config is a copy of the fleet's, so these limits stay with this engine.
  config.can_delete = false;
  config.can_move = false;
  config.can_write = false;

  const std::string db = share_db_path(fleet, share.id);
  // One engine per database: a path already claimed ends the attempt. The claim is given back by
  // close_share.
  if (!fleet.databases.claim(db)) return;
  auto engine = open_claimed_engine(
      fleet, db, std::move(*fs), std::move(api), std::move(sink), std::move(config),
      perimeter_root_check(fleet.root, fleet.marker, layout::kShareMarker, share.id));
  if (!engine) {
    logfile::write(logfile::kError,
                   fmt::format("motore della condivisione {} non aperto: {}",
                               debug::bare_text(share.id), engine.error().message()));
    return;
  }
  Fleet::Protection protection = fleet.protection_for(prefix);
  engine->set_protection(std::nullopt, false, std::move(protection.exclusions));
  // An engine opened during a pause has to start paused as well.
  engine->set_user_paused(fleet.user_paused);
  (void)engine->force_remote_snapshot();
  logfile::write(logfile::kInfo,
                 fmt::format("condivisione {} aperta nella cartella {} (sola lettura)",
                             debug::bare_text(share.id), entry.folder));
  // Set only once an engine has opened. From then on ensure_share may read a missing folder as a
  // deletion by the user; before that it makes the folder again.
  if (!entry.created) {
    entry_it->second.created = true;
    fleet.save_shares_layout();
  }
  // Has to come before the engine is moved into the map below.
  fleet.shared->update(
      [&](Shared& s) { s.states.insert_or_assign(share_key(share.id), engine->state()); });
  // The cursor is the one the server listed; has_news compares it with the one the engine has
  // stored.
  fleet.shares.insert_or_assign(share.id, Share{.engine = std::move(*engine),
                                                .name = base,
                                                .folder = entry.folder,
                                                .cursor = share.cursor.text()});
}

}  // namespace corvessa::service::fleet
