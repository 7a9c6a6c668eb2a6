/*
 * Sets aside the folders of spaces that are no longer synchronised. Fleet::archive closes the
 * space and turns its layout.folders entry into one in layout.pending_archive, and
 * Fleet::retry_pending_archives works through that queue. An entry leaves the queue once its
 * folder has been moved and recorded, or when the folder is gone from a mounted root; otherwise it
 * waits for the next call. The layout is saved before the first move and again after the last.
 */
#include "service/fleet/archive.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/relpath.h"
#include "platform/std_fs.h"
#include "service/debug_text.h"
#include "service/fleet/fleet.h"
#include "service/fleet/mounted.h"
#include "service/fleet/spaces.h"
#include "service/fleet/state_db.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingName = ".~sync-staging";

// A clock set before the epoch gives 0, as a negative count would wrap to a huge unsigned value.
std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The first source that knows the id wins: the open space, the listed spaces, then the server name
// kept with the folder. An id unknown to them all stands in for its own name.
std::string space_name(const Fleet& fleet, const std::string& id) {
  if (auto it = fleet.spaces.find(id); it != fleet.spaces.end()) return it->second.name;
  if (fleet.space_list) {
    for (const auto& space : *fleet.space_list) {
      if (space.id == id) return space.name;
    }
  }
  if (auto it = fleet.layout.folders.find(id); it != fleet.layout.folders.end()) {
    return it->second.server_name;
  }
  return id;
}

std::string archive_name(const Fleet& fleet) {
  return fleet.layout.archive_name.value_or(fleet.names.archive_folder);
}

// Where a folder moves in the set-aside folder: its name and today's date,
// numbered when that is taken.
std::expected<std::string, std::string> free_aside_name(const Fleet& fleet,
                                                        const fs::path& aside_dir,
                                                        const std::string& folder) {
  std::error_code failed;
  fs::create_directories(aside_dir, failed);
  if (failed) return std::unexpected(failed.message());
  std::set<std::string> taken;
  // An error while opening or advancing yields the end iterator and stops the loop, so the check
  // after it is what keeps a partial set of names from being used.
  for (fs::directory_iterator it(aside_dir, failed), end; it != end; it.increment(failed)) {
    if (failed) break;
    const std::string name = it->path().filename().string();
    // Keys are stored rather than names because unique_name asks its callback about keys.
    if (base::utf8::is_valid(name)) taken.insert(fleet.rules->name_key(name));
  }
  if (failed) return std::unexpected(failed.message());
  const std::string base = folder + " (" + layout::today(now_ms()) + ")";
  return layout::unique_name(
      *fleet.rules, base, [&](std::string_view key) { return taken.contains(std::string(key)); });
}

// Does not follow links, so a link with a missing target still counts as an item. A status that
// cannot be read gives false, like a missing path.
bool item_exists(const fs::path& path) {
  std::error_code failed;
  const fs::file_type type = fs::symlink_status(path, failed).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

}  // namespace

// Needs layout.folder_name to be set; retry_pending_archives checks that before it calls.
std::expected<std::string, std::string> move_to_archive(const Fleet& fleet,
                                                        const std::string& folder) {
  const std::string& w = *fleet.layout.folder_name;
  const fs::path spaces_dir = fs::path(fleet.root) / w;
  const fs::path aside_dir = spaces_dir / archive_name(fleet);
  auto name = free_aside_name(fleet, aside_dir, folder);
  if (!name) return std::unexpected(name.error());
  auto dir = platform::StdFs::open(spaces_dir.string());
  if (!dir) return std::unexpected(dir.error().message);
  if (auto moved = dir->rename_noreplace(platform::RelPath({folder}),
                                         platform::RelPath({archive_name(fleet), *name}));
      !moved) {
    return std::unexpected(moved.error().message);
  }
  std::error_code failed;
  const fs::path staging = aside_dir / *name / kStagingName;
  if (fs::is_directory(fs::symlink_status(staging, failed))) {
    fs::remove_all(staging, failed);
    // Only logged, because the folder has already moved: an error returned here would queue an
    // entry whose source no longer exists.
    if (failed) {
      logfile::write(logfile::kWarn, "area d'appoggio non tolta dalla cartella messa da parte");
    }
  }
  return layout::join_rel(w, archive_name(fleet) + "/" + *name);
}

// Changes the layout in memory only; the caller has to save it.
void record_archived(Fleet& fleet, const layout::PendingArchive& entry, const std::string& path) {
  delete_space_db(fleet.state_dir, entry.id);
  logfile::write(logfile::kInfo,
                 fmt::format("spazio {} ({}): cartella messa da parte in {}",
                             debug::bare_text(entry.id), layout::display_name(entry.reason), path));
  fleet.layout.push_archived(layout::ArchivedSpace{
      .id = entry.id, .name = entry.name, .path = path, .reason = entry.reason, .at_ms = now_ms()});
  fleet.emit_notice(entry.id, entry.name,
                    ServiceNotice::WorkspaceArchived{.path = path, .reason = entry.reason});
}

void Fleet::archive(const std::string& id, layout::ArchiveReason reason) {
  // Looked up first, since closing the space and erasing its folder entry remove two of the places
  // the name comes from.
  const std::string name = space_name(*this, id);
  close_space(*this, id);
  forget_perimeter(id);
  shared->update([&](Shared& s) { s.restricted_logged.erase("ws:" + id); });
  auto folder = layout.folders.find(id);
  if (folder == layout.folders.end()) return;
  layout.pending_archive.push_back(
      {.id = id, .name = name, .folder = folder->second.folder, .reason = reason});
  layout.folders.erase(folder);
  // Saved before the disk is touched, so the layout no longer lists the folder as in use when the
  // move starts.
  save_layout();
  retry_pending_archives();
  publish_aggregate(*shared, callback);
}

void Fleet::retry_pending_archives() {
  if (layout.pending_archive.empty() || !layout.folder_name) return;
  // The queue is emptied into a local vector because the loop appends entries that must wait to
  // the same member it would otherwise be walking.
  std::vector<layout::PendingArchive> queued = std::move(layout.pending_archive);
  layout.pending_archive.clear();
  const fs::path spaces_dir = fs::path(root) / *layout.folder_name;
  // Checked once: a folder is taken for deleted by the user only in a
  // mounted root.
  std::optional<bool> present;
  for (layout::PendingArchive& entry : queued) {
    if (!item_exists(spaces_dir / entry.folder)) {
      if (!present) {
        present = special_folder_present(root, marker, layout.folder_name, layout::kSpacesMarker);
      }
      // With the spaces folder in place, a missing folder means the user deleted it, so the entry
      // is dropped without a notice. Otherwise the root may just not be mounted, and both entry
      // and database are kept.
      if (*present) {
        delete_space_db(state_dir, entry.id);
      } else {
        layout.pending_archive.push_back(std::move(entry));
      }
      continue;
    }
    auto moved = move_to_archive(*this, entry.folder);
    if (!moved) {
      logfile::write(logfile::kWarn,
                     fmt::format("spazio {}: cartella non ancora spostata ({}), nuovo tentativo "
                                 "più tardi",
                                 debug::bare_text(entry.id), moved.error()));
      layout.pending_archive.push_back(std::move(entry));
      continue;
    }
    record_archived(*this, entry, *moved);
  }
  save_layout();
}

}  // namespace corvessa::service::fleet
