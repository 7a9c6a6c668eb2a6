/*
 * Ends the local copy of the website backups, by deleting it, setting it aside or just forgetting
 * it, depending on the reason. remove_plesk closes the engine, turns the folder name into a
 * pending removal or archive and saves that before touching the files. The two retry methods then
 * carry out what is pending and return at once when there is nothing. On failure the pending name
 * stays in the saved layout, so the work survives a restart and can be tried again.
 */
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/join_path.h"
#include "service/fleet/common.h"
#include "service/fleet/fleet.h"
#include "service/fleet/plesk_helpers.h"
#include "service/fleet/user_deletion.h"
#include "service/layout/naming.h"
#include "service/layout/plesk_folder.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

bool is_missing(const std::string& path) {
  std::error_code error;
  // Links are not followed, so a link whose target is gone still counts as present. A path whose
  // status cannot be read counts as missing.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which would become a huge number when cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The copy is gone or given up: nothing is left to carry out.
void drop_copy(Fleet& fleet) {
  clear_reserved(*fleet.reserved, "plesk");
  delete_plesk_db(fleet);
}

}  // namespace

void Fleet::remove_plesk(PleskRemoval reason) {
  // The engine must let go of the folder and the database before either is moved or deleted.
  const bool closed = close_plesk(*this);
  plesk_no_space.reset();
  forget_plesk_perimeter();
  // Deleting the folder counts as turning the copy off.
  if (reason == PleskRemoval::kFolderRemoved) plesk_layout.deselected = true;
  auto folder = std::move(plesk_layout.folder_name);
  // Moving out of an optional leaves it non-empty, so without the reset the layout would still
  // seem to have a folder.
  plesk_layout.folder_name.reset();
  // With no folder name there is nothing on disk to handle; the total is published only if an
  // engine was closed.
  if (!folder) {
    if (closed) publish_aggregate(*shared, callback);
    save_plesk_layout();
    return;
  }
  logfile::write(logfile::kInfo, fmt::format("cartella Backup Plesk: copia locale eliminata ({})",
                                             display_name(reason)));
  plesk_layout.created = false;
  plesk_layout.folder_id.reset();
  // The local copy may be the last one of the backups: only the user's own
  // deselection deletes it; a module gone from the account sets it aside.
  if (reason == PleskRemoval::kFolderRemoved) {
    // The folder is already gone, so its name and database are dropped now. For the other two
    // reasons that waits until the pending work is done.
    drop_copy(*this);
  } else if (reason == PleskRemoval::kUnavailable) {
    plesk_layout.pending_archive = std::move(folder);
  } else {
    plesk_layout.pending_removal = std::move(folder);
  }
  // Written before the attempts below, so a stop halfway still leaves the pending name on disk.
  save_plesk_layout();
  retry_plesk_archive();
  retry_plesk_removal();
  if (reason == PleskRemoval::kUnavailable) {
    plesk_notice(*this, ServiceNotice::PleskBackupRemoved{});
  } else if (reason == PleskRemoval::kFolderRemoved) {
    plesk_notice(*this, ServiceNotice::PleskBackupFolderRemoved{});
  }
  publish_aggregate(*shared, callback);
}

void Fleet::retry_plesk_removal() {
  if (!plesk_layout.pending_removal) return;
  const std::string name = *plesk_layout.pending_removal;
  const std::string path = platform::join_path(root, name);
  const auto retry_later = [&](std::string_view why) {
    logfile::write(
        logfile::kWarn,
        fmt::format("cartella {} non ancora eliminata ({}), nuovo tentativo più tardi", name, why));
    save_plesk_layout();
  };
  // A folder gone from a disk that does not show it is waited for.
  if (is_missing(path) && !root_is_ours(root, marker)) return retry_later(kUnreachableRoot);
  auto removed = layout::remove_plesk_folder(path, marker);
  if (!removed) {
    // Only a folder that is still there and lacks this account's marker is given up and left in
    // place. Any other failure, or a folder that vanished meanwhile, keeps the removal pending.
    if (!removed.error().not_ours || is_missing(path)) {
      return retry_later(platform::to_string(removed.error().error));
    }
    logfile::write(logfile::kWarn, fmt::format("cartella {} senza segno: lasciata dov'è ({})", name,
                                               platform::to_string(removed.error().error)));
  } else {
    logfile::write(logfile::kInfo, fmt::format("cartella {} eliminata", name));
  }
  plesk_layout.pending_removal.reset();
  // If a new copy has its name by now, the reservation belongs to that one and must stay.
  if (!plesk_layout.folder_name) clear_reserved(*reserved, "plesk");
  delete_plesk_db(*this);
  save_plesk_layout();
}

void Fleet::retry_plesk_archive() {
  if (!plesk_layout.pending_archive) return;
  const std::string name = *plesk_layout.pending_archive;
  const std::string path = platform::join_path(root, name);
  const auto retry_later = [&](std::string_view why) {
    logfile::write(
        logfile::kWarn,
        fmt::format("cartella {} non ancora spostata ({}), nuovo tentativo più tardi", name, why));
    save_plesk_layout();
  };
  std::error_code error;
  // When the root is reachable and the folder is not there, nothing is left to archive and the
  // pending work ends here.
  if (!std::filesystem::is_directory(path, error)) {
    // A folder gone from a disk that does not show it is waited for.
    if (!root_is_ours(root, marker)) return retry_later(kUnreachableRoot);
    plesk_layout.pending_archive.reset();
    drop_copy(*this);
    save_plesk_layout();
    return;
  }
  // Chosen once and saved before the move, so a repeated attempt uses the same archive folder
  // instead of making another.
  if (!plesk_layout.archive_name) {
    std::string archive =
        layout::choose_free_name(*rules, root, names.archive_folder, names.app_label);
    set_reserved(*reserved, "plesk_archive", archive);
    plesk_layout.archive_name = std::move(archive);
    save_plesk_layout();
  }
  auto archived =
      layout::archive_plesk_folder(path, platform::join_path(root, *plesk_layout.archive_name),
                                   layout::today(now_ms()), marker, *rules);
  if (archived) {
    // The result is relative to the archive folder; joining the two gives the path from the root
    // that the log and the notice show.
    const std::string at = layout::join_rel(*plesk_layout.archive_name, *archived);
    logfile::write(logfile::kInfo, "cartella Backup Plesk messa da parte in " + at);
    plesk_layout.pending_archive.reset();
    drop_copy(*this);
    save_plesk_layout();
    plesk_notice(*this, ServiceNotice::PleskBackupArchived{.path = at});
    return;
  }
  // The same rule as for removal: only a folder still present without this account's marker is
  // abandoned, and everything else is tried again later.
  if (!archived.error().not_ours || is_missing(path)) {
    return retry_later(platform::to_string(archived.error().error));
  }
  logfile::write(logfile::kWarn, fmt::format("cartella {} senza segno: lasciata dov'è ({})", name,
                                             platform::to_string(archived.error().error)));
  plesk_layout.pending_archive.reset();
  drop_copy(*this);
  save_plesk_layout();
}

}  // namespace corvessa::service::fleet
