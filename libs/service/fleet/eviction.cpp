#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/join_path.h"
#include "platform/relpath.h"
#include "platform/std_fs.h"
#include "service/debug_text.h"
#include "service/fleet/archive.h"
#include "service/fleet/fleet.h"
#include "service/fleet/spaces.h"
#include "service/fleet/state_db.h"
#include "service/fleet/user_files.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

namespace fs = std::filesystem;

using Found = std::vector<std::vector<std::string>>;

// Only this space's folder holding nothing of the user's may be deleted.
bool only_copies_of(const Fleet& fleet, const std::string& folder, const std::string& id,
                    Found& ignored) {
  if (layout::read_space_marker(folder) != id) return false;
  ignored.clear();
  return !has_user_files(*fleet.rules, folder, ignored, {});
}

// The desktop's own files go to the trash, not away for good.
bool trash_ignored(const std::string& folder, const Found& ignored) {
  auto std_fs = platform::StdFs::open(folder);
  if (!std_fs) return false;
  for (const auto& path : ignored) {
    if (!std_fs->move_to_trash(platform::RelPath(path))) return false;
  }
  return true;
}

// Checked again where nobody saves files; what cannot go stays set aside.
bool deleted(const Fleet& fleet, const std::string& folder, const std::string& id) {
  Found ignored;
  if (!only_copies_of(fleet, folder, id, ignored) || !trash_ignored(folder, ignored)) return false;
  std::error_code failed;
  fs::remove_all(folder, failed);
  return !failed;
}

}  // namespace

void Fleet::remove_evicted_space(const std::string& id) {
  const auto entry = layout.folders.find(id);
  if (!layout.folder_name || entry == layout.folders.end()) {
    archive(id, layout::ArchiveReason::kDeselected);
    return;
  }
  const std::string folder_name = entry->second.folder;
  const std::string folder =
      platform::join_path(platform::join_path(root, *layout.folder_name), folder_name);
  Found ignored;
  if (!only_copies_of(*this, folder, id, ignored)) {
    archive(id, layout::ArchiveReason::kDeselected);
    return;
  }
  const auto open = spaces.find(id);
  const layout::PendingArchive record{
      .id = id,
      .name = open != spaces.end() ? open->second.name : entry->second.server_name,
      .folder = folder_name,
      .reason = layout::ArchiveReason::kDeselected};
  close_space(*this, id);
  forget_perimeter(id);
  // Moved away first: a file the user saves meanwhile ends up in the moved
  // folder, which is checked again before anything is deleted.
  auto moved = move_to_archive(*this, folder_name);
  if (!moved) {
    archive(id, layout::ArchiveReason::kDeselected);
    return;
  }
  layout.folders.erase(id);
  const std::string moved_path = platform::join_path(root, *moved);
  if (deleted(*this, moved_path, id)) {
    logfile::write(logfile::kInfo, fmt::format("spazio {}: copie locali eliminate (solo online)",
                                               debug::bare_text(id)));
    delete_space_db(state_dir, id);
  } else {
    record_archived(*this, record, *moved);
  }
  save_layout();
  update_ws_view();
  publish_aggregate(*shared, callback);
}

}  // namespace corvessa::service::fleet
