/*
 * Keeps a local, read-only copy of the website backups in a folder of the synchronised root.
 * Fleet::ensure_plesk takes the folder listed by the server and settles in turn whether the user
 * deleted the copy, whether the server's folder is still the same one, whether the disk has room
 * and whether the root is reachable; only then are names chosen and the engine opened. The saved
 * layout carries names and progress across restarts, while fleet.plesk holds the running engine.
 * Closing the engine, releasing its database claim and forgetting its shared state belong
 * together, in that order.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/disk.h"
#include "platform/join_path.h"
#include "platform/std_fs.h"
#include "service/debug_text.h"
#include "service/fleet/common.h"
#include "service/fleet/fleet.h"
#include "service/fleet/perimeter_engine.h"
#include "service/fleet/plesk_helpers.h"
#include "service/fleet/root_check.h"
#include "service/fleet/user_deletion.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/layout/plesk_folder.h"
#include "service/log/logfile.h"
#include "service/space_api.h"

namespace corvessa::service::fleet {
namespace {

constexpr std::uint64_t kGiB = 1'073'741'824;
constexpr std::string_view kDbName = "backup-plesk.db";

// What is still to download, plus a margin: a twentieth of the backup, at
// least 1 GiB.
std::uint64_t required_space(std::uint64_t size, std::uint64_t local) {
  // The sizes are unsigned, so a local copy larger than the backup must count as nothing missing
  // instead of wrapping to a huge number.
  const std::uint64_t missing = size > local ? size - local : 0;
  // A 10 GiB backup gets the minimum of 1 GiB, as a twentieth is only 0.5 GiB. A 100 GiB backup
  // with 40 GiB already here needs 60 GiB plus a margin of 5 GiB, 65 GiB in all.
  const std::uint64_t margin = std::max(kGiB, size / 20);
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Compares by subtraction because the sum itself could overflow; in that case the result stays
  // at the largest value and no disk passes.
  return missing > most - margin ? most : missing + margin;
}

// False when there is no room for the copy now.
bool room_for(Fleet& fleet, const protocol::PleskBackupFolder& folder) {
  const layout::PleskLayout& layout = fleet.plesk_layout;
  // What is already downloaded is taken off the need, so a nearly complete copy is not refused for
  // the full size of the backup.
  const std::uint64_t local =
      layout.folder_name ? layout::local_size(platform::join_path(fleet.root, *layout.folder_name))
                         : 0;
  const std::uint64_t required = required_space(folder.size, local);
  auto available = platform::disk::available_space(fleet.root);
  // Free space that cannot be read does not block the copy: it is logged and the function goes on
  // to return true.
  if (!available) {
    logfile::write(logfile::kWarn,
                   "spazio libero sul disco non letto: " + available.error().message());
  } else if (*available < required) {
    // A running engine is stopped when space runs short, but its files, database and layout stay,
    // so a later ensure_plesk can open it again. The new total is published only if something was
    // really closed.
    if (close_plesk(fleet)) {
      fleet.forget_plesk_perimeter();
      publish_aggregate(*fleet.shared, fleet.callback);
    }
    // Told once until there is room again; the view shows the latest numbers.
    if (!fleet.plesk_no_space) {
      logfile::write(
          logfile::kWarn,
          fmt::format(
              "cartella Backup Plesk: spazio sul disco insufficiente ({} liberi, {} necessari)",
              *available, required));
      plesk_notice(
          fleet, ServiceNotice::PleskBackupNoSpace{.required = required, .available = *available});
    }
    fleet.plesk_no_space = std::pair(required, *available);
    return false;
  }
  if (fleet.plesk_no_space) {
    logfile::write(logfile::kInfo, "cartella Backup Plesk: ora c'è spazio sul disco");
    fleet.plesk_no_space.reset();
  }
  return true;
}

// Chooses each name only while the layout has none, then reserves and saves it, so later calls and
// restarts keep using the same folders.
void choose_names(Fleet& fleet, const protocol::PleskBackupFolder& folder) {
  layout::PleskLayout& layout = fleet.plesk_layout;
  if (!layout.folder_name) {
    std::string name = layout::choose_free_name(
        *fleet.rules, fleet.root, layout::sanitize_space_name(*fleet.rules, folder.name, folder.id),
        fleet.names.app_label);
    logfile::write(logfile::kInfo, "cartella Backup Plesk: " + name);
    set_reserved(*fleet.reserved, "plesk", name);
    layout.folder_name = std::move(name);
    // Stays false until the engine has opened once. ensure_plesk takes a missing folder for a
    // user's deletion only when this is true, so an attempt that stops halfway is simply repeated.
    layout.created = false;
    fleet.save_plesk_layout();
  }
  if (!layout.aside_name) {
    std::string name = layout::choose_free_name(
        *fleet.rules, fleet.root, fleet.names.plesk_aside_folder, fleet.names.app_label);
    set_reserved(*fleet.reserved, "plesk_aside", name);
    layout.aside_name = std::move(name);
    fleet.save_plesk_layout();
  }
}

// The copy's folder with this account's marker; false when it cannot be made.
bool make_folder(const Fleet& fleet, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    logfile::write(logfile::kError, "cartella Backup Plesk non creata: " + error.message());
    return false;
  }
  // The marker is written only when it is absent or differs from this account's, so an existing
  // copy is not touched at each opening.
  if (layout::RootMarker::read_file(folder, layout::kPleskMarker) != fleet.marker) {
    (void)fleet.marker.write_file(folder, layout::kPleskMarker);
  }
  return true;
}

// Needs both folder_name and aside_name, which choose_names sets. Every early return leaves
// fleet.plesk empty, so the next ensure_plesk tries again from the start.
void open_plesk(Fleet& fleet, const protocol::PleskBackupFolder& folder) {
  const std::string name = *fleet.plesk_layout.folder_name;
  const std::string path = platform::join_path(fleet.root, name);
  if (!make_folder(fleet, path)) return;
  auto client = fleet.client->plesk_backup();
  if (!client || !*client) {
    logfile::write(logfile::kWarn, "il client non gestisce la cartella Backup Plesk");
    return;
  }
  auto api = std::make_shared<SpaceApi>(folder.root_id.text(),
                                        std::shared_ptr<protocol::SyncApi>(std::move(*client)));
  auto fs = platform::StdFs::open(path);
  if (!fs) return;
  fs->set_aside_dir(platform::join_path(fleet.root, *fleet.plesk_layout.aside_name));
  auto sink = make_sink(SinkPlace{.key = std::string(kPleskKey),
                                  .local_root = fleet.root,
                                  .prefix = name,
                                  .display_name = name},
                        fleet.shared, fleet.callback);
  // Read-only; what the server removed goes for good when unchanged here, as
  // backups are too large for the desktop trash.
  engine::exec::EngineConfig config = fleet.config;
  config.can_delete = false;
  config.can_move = false;
  config.can_write = false;
  config.delete_unchanged_outright = true;

  const std::string db = plesk_db_path(fleet);
  // Claimed only after the other things that can fail, so the earlier returns have no claim to
  // give back; if the opening itself fails, open_claimed_engine releases it.
  if (!fleet.databases.claim(db)) return;
  auto engine = open_claimed_engine(fleet, db, std::move(*fs), std::move(api), std::move(sink),
                                    std::move(config), plesk_root_check(fleet.root, fleet.marker));
  if (!engine) {
    logfile::write(logfile::kError,
                   "motore della cartella Backup Plesk non aperto: " + engine.error().message());
    return;
  }
  Fleet::Protection protection = fleet.protection_for(name);
  engine->set_protection(std::nullopt, false, std::move(protection.exclusions));
  // A pause set by the user before this engine existed must hold for it too.
  engine->set_user_paused(fleet.user_paused);
  (void)engine->force_remote_snapshot();
  logfile::write(logfile::kInfo,
                 fmt::format("cartella Backup Plesk aperta in {} (sola lettura)", name));
  if (!fleet.plesk_layout.created) {
    fleet.plesk_layout.created = true;
    fleet.save_plesk_layout();
  }
  // The state has to be read before the engine is moved into fleet.plesk below.
  fleet.shared->update(
      [&](Shared& s) { s.states.insert_or_assign(std::string(kPleskKey), engine->state()); });
  fleet.plesk = PleskEngine{.engine = std::move(*engine), .cursor = folder.cursor.text()};
}

}  // namespace

std::string_view display_name(PleskRemoval reason) {
  switch (reason) {
    case PleskRemoval::kUnavailable:
      return "Unavailable";
    case PleskRemoval::kDeselected:
      return "Deselected";
    case PleskRemoval::kFolderRemoved:
      return "FolderRemoved";
  }
  return "Unavailable";
}

// Says no only when the stored cursor was read, both cursors exist, they are equal and no item is
// due for a retry. A read error or a missing cursor counts as news, so doubt costs an extra run
// and not a missed change.
bool PleskEngine::has_news() {
  auto stored = engine.remote_cursor();
  if (!stored || !*stored || !cursor || **stored != *cursor) return true;
  return engine.item_retry_due();
}

// Can be called again for every listing: with the engine already open and nothing else changed, it
// only passes on the new cursor.
void Fleet::ensure_plesk(const protocol::PleskBackupFolder& folder) {
  if (plesk_layout.created && (!plesk_layout.folder_name ||
                               !is_dir(platform::join_path(root, *plesk_layout.folder_name)))) {
    // Only a disk that shows the deletion counts; an unmounted one waits.
    if (root_is_ours(root, marker)) remove_plesk(PleskRemoval::kFolderRemoved);
    return;
  }
  if (!plesk_layout.folder_id) {
    plesk_layout.folder_id = folder.id;
    // A different id means that the database describes a folder the server no longer lists. The
    // engine is closed before its database is deleted; the names and the downloaded files are
    // kept, and the new engine starts from an empty state.
    save_plesk_layout();
  } else if (*plesk_layout.folder_id != folder.id) {
    logfile::write(logfile::kInfo,
                   "cartella Backup Plesk ricreata sul server: stato locale rifatto");
    close_plesk(*this);
    forget_plesk_perimeter();
    delete_plesk_db(*this);
    plesk_layout.folder_id = folder.id;
    save_plesk_layout();
  }
  if (!room_for(*this, folder)) return;
  if (plesk) {
    // has_news compares this listed cursor with the one the engine has stored, so updating it is
    // enough to make new work visible.
    plesk->cursor = folder.cursor.text();
    return;
  }
  // Names are chosen and folders made only in a root that carries its owner
  // marker: an empty mount point would be filled with downloads.
  if (!root_is_ours(root, marker)) {
    logfile::write(logfile::kError,
                   "cartella Backup Plesk non creata: cartella sincronizzata non raggiungibile");
    return;
  }
  choose_names(*this, folder);
  open_plesk(*this, folder);
}

void Fleet::save_plesk_layout() {
  // A failed save is only logged: callers carry on with the layout in memory, and the next save
  // writes it again.
  if (auto saved = plesk_layout.save(state_dir); !saved) {
    logfile::write(logfile::kError, "disposizione della cartella Backup Plesk non salvata: " +
                                        platform::to_string(saved.error()));
  }
}

void Fleet::forget_plesk_perimeter() {
  shared->update([](Shared& s) {
    s.states.erase(std::string(kPleskKey));
    s.restricted_logged.erase(std::string(kPleskKey));
  });
}

std::string plesk_db_path(const Fleet& fleet) {
  return platform::join_path(fleet.state_dir, kDbName);
}

bool close_plesk(Fleet& fleet) {
  if (!fleet.plesk) return false;
  // The engine is destroyed before the claim is released, so nobody can claim the database while
  // it is still open.
  fleet.plesk.reset();
  fleet.databases.release(plesk_db_path(fleet));
  return true;
}

void delete_plesk_db(const Fleet& fleet) {
  const std::string db = plesk_db_path(fleet);
  // SQLite could apply a leftover journal or write-ahead log to a new database of the same name,
  // so the companions must go too. The engine has to be closed first.
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code error;
    std::filesystem::remove(db + std::string(suffix), error);
  }
}

void plesk_notice(Fleet& fleet, ServiceNotice notice) {
  // The text is made before the notice is moved into the event.
  logfile::write(logfile::kInfo, "avviso " + debug_text(notice));
  fleet.callback(ServiceEvent{.perimeter = std::string(kPleskKey), .body = std::move(notice)});
}

}  // namespace corvessa::service::fleet
