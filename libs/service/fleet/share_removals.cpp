/*
 * Takes a share's local copy away in two stages. remove_share closes the engine, drops the layout
 * entry and queues the folder in pending_removal; retry_pending_removals then works through that
 * saved queue and keeps what could not be done. A folder goes to the trash only if its marker
 * carries the share's id, and the database goes after the folder. Because the queue is saved
 * before the disk is touched, a removal outlasts a restart or an unmounted disk.
 */
#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/join_path.h"
#include "platform/relpath.h"
#include "platform/std_fs.h"
#include "service/debug_text.h"
#include "service/fleet/fleet.h"
#include "service/fleet/share_helpers.h"
#include "service/fleet/user_deletion.h"
#include "service/layout/marker.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

// A path that cannot be read also counts as missing, so this alone does not prove a deletion;
// remove_pending asks missing_by_user as well.
bool is_missing(const std::string& path) {
  std::error_code error;
  return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Its false is the answer of remove_pending, which keeps the entry in the queue.
bool retry_later(const layout::PendingRemoval& pending, std::string_view why) {
  logfile::write(logfile::kWarn,
                 fmt::format("condivisione {}: cartella non ancora tolta ({}), nuovo tentativo "
                             "più tardi",
                             debug::bare_text(pending.id), why));
  return false;
}

// False when the pending entry has to be tried again later.
bool remove_pending(Fleet& fleet, const layout::PendingRemoval& pending) {
  const std::string dir = shares_dir(fleet);
  const std::string folder = platform::join_path(dir, pending.folder);
  if (is_missing(folder)) {
    // Gone for good only where the disk shows it; an unmounted one waits.
    if (!missing_by_user(fleet.root, fleet.marker, dir, layout::kSharesMarker)) {
      return retry_later(pending, "cartella sincronizzata non raggiungibile");
    }
    delete_share_db(fleet, pending.id);
    return true;
  }
  // Whatever stands there now is not this share's copy, so it stays, and the entry is settled all
  // the same.
  if (layout::read_share_marker(folder) != pending.id) {
    logfile::write(
        logfile::kWarn,
        fmt::format("condivisione {}: la cartella {} non ha il suo segno, lasciata dov'è",
                    debug::bare_text(pending.id), pending.folder));
    delete_share_db(fleet, pending.id);
    return true;
  }
  // The desktop trash, or the local-copies area where it cannot be used.
  std::expected<void, platform::FsError> moved;
  if (auto fs = platform::StdFs::open(dir)) {
    // Set before the move, which needs the place to fall back on.
    fs->set_aside_dir(platform::join_path(dir, shares_aside_name(fleet)));
    moved = fs->move_to_trash(platform::RelPath::parse(pending.folder));
  } else {
    moved = std::unexpected(std::move(fs.error()));
  }
  if (!moved) return retry_later(pending, platform::to_string(moved.error()));
  logfile::write(logfile::kInfo, fmt::format("condivisione {}: cartella {} nel cestino del sistema",
                                             debug::bare_text(pending.id), pending.folder));
  // Last, so that a failed move keeps the database together with its pending entry.
  delete_share_db(fleet, pending.id);
  return true;
}

}  // namespace

// Callable for a share with an engine, a layout entry, both or neither. The display name is read
// first, because closing the share erases it: the open share's name, else its folder, else the id.
void Fleet::remove_share(const std::string& id, ShareRemoval reason) {
  std::string name = id;
  auto entry = shares_layout.folders.find(id);
  if (auto open = shares.find(id); open != shares.end()) {
    name = open->second.name;
  } else if (entry != shares_layout.folders.end()) {
    name = entry->second.folder;
  }
  close_share(*this, id);
  forget_share_perimeter(*this, id);
  // For a deselection the callers have already settled the selection: the id is no longer in it.
  if (reason != ShareRemoval::kDeselected) shares_layout.selected.erase(id);
  // Without an entry there is no folder to remove, so nothing is queued and no notice goes out.
  if (entry == shares_layout.folders.end()) {
    save_shares_layout();
    return;
  }
  const std::string folder = std::move(entry->second.folder);
  shares_layout.folders.erase(entry);
  logfile::write(logfile::kInfo, fmt::format("condivisione {}: copia locale tolta ({})",
                                             debug::bare_text(id), display_name(reason)));
  // The folder is already gone here, which leaves only the database; the other reasons still have
  // a folder to move.
  if (reason == ShareRemoval::kFolderRemoved) {
    delete_share_db(*this, id);
  } else {
    shares_layout.pending_removal.push_back({.id = id, .folder = folder});
  }
  // Saved before the folder is touched: if the process stops in between, the queue still names it.
  save_shares_layout();
  retry_pending_removals();
  switch (reason) {
    case ShareRemoval::kRevoked:
      share_notice(*this, id, name, ServiceNotice::ShareRevoked{.name = name});
      break;
    case ShareRemoval::kFolderRemoved:
      share_notice(*this, id, name, ServiceNotice::ShareFolderRemoved{.name = name});
      break;
    // Deselecting is the user's own choice, so there is nothing to tell.
    case ShareRemoval::kDeselected:
      break;
  }
  publish_aggregate(*shared, callback);
}

// Goes through the queue once. With three entries of which the second cannot be moved, the queue
// afterwards holds just the second. Without a shares folder name there is no path to build, so the
// entries wait.
void Fleet::retry_pending_removals() {
  if (shares_layout.pending_removal.empty() || !shares_layout.folder_name) return;
  std::vector<layout::PendingRemoval> pending = std::move(shares_layout.pending_removal);
  // A moved-from vector has no guaranteed content, and failed entries are pushed back into it.
  shares_layout.pending_removal.clear();
  for (layout::PendingRemoval& entry : pending) {
    if (!remove_pending(*this, entry)) shares_layout.pending_removal.push_back(std::move(entry));
  }
  save_shares_layout();
}

// For share "9" this removes 9.db, 9.db-wal, 9.db-shm and 9.db-journal, the files SQLite may keep.
// Call it only with the engine closed.
void delete_share_db(const Fleet& fleet, std::string_view id) {
  const std::string db = share_db_path(fleet, id);
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code error;
    std::filesystem::remove(db + std::string(suffix), error);
  }
}

// Keeps a closed share's last state from lingering in the snapshot that publish_aggregate works
// from.
void forget_share_perimeter(Fleet& fleet, std::string_view id) {
  const std::string key = share_key(id);
  fleet.shared->update([&](Shared& s) {
    s.states.erase(key);
    s.restricted_logged.erase(key);
  });
}

void share_notice(Fleet& fleet, std::string_view id, std::optional<std::string> name,
                  ServiceNotice notice) {
  // Built before the name is moved into the event.
  const std::string name_text =
      name ? fmt::format("Some({})", debug::text(*name)) : std::string("None");
  logfile::write(logfile::kInfo, fmt::format("avviso {} ({})", debug_text(notice), name_text));
  fleet.callback(ServiceEvent{
      .perimeter = share_key(id), .space = std::move(name), .body = std::move(notice)});
}

}  // namespace corvessa::service::fleet
