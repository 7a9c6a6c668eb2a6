/*
 * Records whether a space is to be synchronised, saves that choice at once and refreshes the two
 * views that show it. Deselecting does not close an open engine here: the id is queued for
 * eviction, while a space that has only a folder is archived directly.
 */
#include <fmt/format.h>

#include <string>

#include "platform/fs_error.h"
#include "service/debug_text.h"
#include "service/fleet/fleet.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {

void Fleet::set_selected(const std::string& id, bool selected) {
  logfile::write(logfile::kInfo,
                 fmt::format("spazio {}: {}", debug::bare_text(id),
                             selected ? "da sincronizzare" : "da non sincronizzare più"));
  layout.choose(id, selected);
  if (selected) {
    // Cancels an eviction still queued; otherwise sync_space would keep returning early for this
    // id.
    layout.evicting.erase(id);
    save_layout();
  } else {
    save_layout();
    if (spaces.contains(id)) {
      // The service loop frees the local copies first.
      layout.evicting.insert(id);
      save_layout();
    } else if (layout.folders.contains(id)) {
      archive(id, layout::ArchiveReason::kDeselected);
    }
  }
  update_ws_view();
  update_selection_view();
}

void Fleet::save_layout() {
  if (auto saved = layout.save(state_dir); !saved) {
    logfile::write(logfile::kError,
                   fmt::format("disposizione degli spazi non salvata: {}", saved.error().message));
  }
}

}  // namespace corvessa::service::fleet
