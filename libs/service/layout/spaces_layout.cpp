/*
 * Holds the rules for changing a `SpacesLayout` in memory; load and save only pass the type and
 * `kFile` to the shared templates. The changing methods write nothing to disk, so the caller has
 * to save afterwards.
 */
#include "service/layout/spaces_layout.h"

#include <algorithm>
#include <utility>

#include "service/layout/layout_file.h"
#include "service/layout/naming.h"

namespace corvessa::service::layout {

// Without a default label, compilers can warn when a new reason is not handled here.
std::string_view display_name(ArchiveReason reason) {
  switch (reason) {
    case ArchiveReason::kRevoked:
      return "Revoked";
    case ArchiveReason::kDeselected:
      break;
  }
  return "Deselected";
}

SpacesLayout SpacesLayout::load(const std::string& state_dir) {
  return load_layout<SpacesLayout>(state_dir, kFile);
}

std::expected<void, platform::FsError> SpacesLayout::save(const std::string& state_dir) const {
  return save_layout(*this, state_dir, kFile);
}

bool SpacesLayout::is_undecided(std::string_view id) const {
  // The sets compare plain strings and cannot be searched with a `string_view`.
  const std::string key(id);
  return !selected.contains(key) && !excluded.contains(key);
}

void SpacesLayout::choose(std::string_view id, bool synchronise) {
  const std::string key(id);
  if (synchronise) {
    // Erasing from the other set first keeps an id in one set at most.
    excluded.erase(key);
    selected.insert(key);
  } else {
    selected.erase(key);
    excluded.insert(key);
  }
}

void SpacesLayout::push_archived(ArchivedSpace entry) {
  archived.push_back(std::move(entry));
  // With 25 entries already there, a push makes 26 and the first 6 go.
  if (archived.size() > kArchivedKept) {
    archived.erase(archived.begin(), archived.end() - kArchivedKept);
  }
}

bool SpacesLayout::migrate_selection() {
  if (selection_v16) return false;
  for (const auto& [id, folder] : folders) {
    // Ids already in `selected` stay, even without a folder.
    if (!excluded.contains(id)) selected.insert(id);
  }
  // Set even when there were no folders, so folders added later are not selected by a second run.
  selection_v16 = true;
  return true;
}

bool SpacesLayout::names_are_components() const {
  const auto single = [](const std::optional<std::string>& name) {
    return !name || is_single_component(*name);
  };
  return single(folder_name) && single(archive_name) &&
         std::all_of(folders.begin(), folders.end(),
                     [](const auto& entry) { return is_single_component(entry.second.folder); }) &&
         std::all_of(pending_archive.begin(), pending_archive.end(),
                     [](const PendingArchive& p) { return is_single_component(p.folder); });
}

}  // namespace corvessa::service::layout
