/*
 * Ties `SharesLayout` to its file by handing the type and `kFile` to the shared load and save
 * templates, and checks the folder names a layout holds.
 */
#include "service/layout/shares_layout.h"

#include <algorithm>

#include "service/layout/layout_file.h"
#include "service/layout/naming.h"

namespace corvessa::service::layout {

SharesLayout SharesLayout::load(const std::string& state_dir) {
  return load_layout<SharesLayout>(state_dir, kFile);
}

std::expected<void, platform::FsError> SharesLayout::save(const std::string& state_dir) const {
  return save_layout(*this, state_dir, kFile);
}

bool SharesLayout::names_are_components() const {
  // An absent name passes; a present but empty one still goes through the check.
  const auto single = [](const std::optional<std::string>& name) {
    return !name || is_single_component(*name);
  };
  // Ids are not checked, being opaque texts. Empty containers pass.
  return single(folder_name) && single(aside_name) &&
         std::all_of(folders.begin(), folders.end(),
                     [](const auto& entry) { return is_single_component(entry.second.folder); }) &&
         std::all_of(pending_removal.begin(), pending_removal.end(),
                     [](const PendingRemoval& p) { return is_single_component(p.folder); });
}

}  // namespace corvessa::service::layout
