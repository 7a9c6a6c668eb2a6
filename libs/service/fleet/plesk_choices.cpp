/*
 * Applies the user's two decisions about the website backup, whether to have it and whether to
 * keep an older copy, by changing the saved layout first and then starting, archiving or removing
 * the copy.
 */
#include <utility>
#include <variant>

#include "service/fleet/fleet.h"
#include "service/fleet/plesk_helpers.h"

namespace corvessa::service::fleet {

void Fleet::set_plesk_selected(bool selected) {
  plesk_layout.deselected = !selected;
  save_plesk_layout();
  if (selected) {
    // Forgetting the earlier shortage lets room_for notify the user again if there is still no
    // space.
    plesk_no_space.reset();
    const auto* listed = std::get_if<std::optional<protocol::PleskBackupFolder>>(&plesk_folder);
    if (listed && *listed) {
      const protocol::PleskBackupFolder folder = **listed;
      ensure_plesk(folder);
    }
  } else {
    remove_plesk(PleskRemoval::kDeselected);
  }
  update_plesk_view();
}

void Fleet::answer_plesk_choice(bool keep) {
  plesk_layout.ask_continue = false;
  plesk_layout.ask_notified = true;
  if (!keep) {
    plesk_layout.deselected = true;
    close_plesk(*this);
    plesk_no_space.reset();
    forget_plesk_perimeter();
    // Refusing sets the old copy aside instead of deleting it. The move leaves the optional
    // non-empty, hence the reset that follows.
    plesk_layout.pending_archive = std::move(plesk_layout.folder_name);
    plesk_layout.folder_name.reset();
    plesk_layout.created = false;
    plesk_layout.folder_id.reset();
  }
  // Saved before the move is tried, so an interrupted one is resumed from pending_archive.
  save_plesk_layout();
  if (!keep) retry_plesk_archive();
  update_plesk_view();
}

}  // namespace corvessa::service::fleet
