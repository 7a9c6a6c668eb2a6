/*
 * Brings the local shares in line with the server's list and the user's selection.
 * reconcile_shares reads the list, drops what the server no longer lists, announces what is new
 * and passes each selected share to ensure_share, which opens, renames or gives up its folder. The
 * layout remembers known, selected and placed shares across restarts and is saved after changes,
 * while share_list and the open engines live only in memory. A missing folder counts as deleted
 * only when the markers show that the disk is really there.
 */
#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/join_path.h"
#include "service/debug_text.h"
#include "service/fleet/common.h"
#include "service/fleet/fleet.h"
#include "service/fleet/share_helpers.h"
#include "service/fleet/state_db.h"
#include "service/fleet/user_deletion.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

constexpr std::string_view kSharesRole = "shared";
// An error without an API answer, such as a network failure, is not a disabled feature and must
// not close the shares.
bool is_feature_disabled(const protocol::ClientError& error) {
  const protocol::ApiError* api = error.api_error();
  return api != nullptr && api->code == protocol::ErrorCode::kFeatureDisabled;
}

// Points into the list, so the result is valid only until the list is replaced. Null when there is
// no list yet or the id is not in it.
const protocol::SharedFolder* listed(const std::optional<std::vector<protocol::SharedFolder>>& list,
                                     const std::string& id) {
  if (!list) return nullptr;
  for (const protocol::SharedFolder& share : *list) {
    if (share.id == id) return &share;
  }
  return nullptr;
}

// Chooses and makes the shares folder; false when it is not there to use.
// Only in a root that carries its owner marker: an empty mount point would
// be filled with downloads.
bool make_shares_dir(Fleet& fleet) {
  if (!root_is_ours(fleet.root, fleet.marker)) {
    logfile::write(logfile::kError,
                   fmt::format("cartella delle condivise non creata: {}", kUnreachableRoot));
    return false;
  }
  layout::SharesLayout& layout = fleet.shares_layout;
  // The names are chosen once and saved, so later runs find the same folders even if the default
  // names change.
  if (!layout.folder_name || !layout.aside_name) {
    if (!layout.folder_name) {
      std::string name = layout::choose_free_name(*fleet.rules, fleet.root,
                                                  fleet.names.shared_folder, fleet.names.app_label);
      logfile::write(logfile::kInfo, fmt::format("cartella delle condivise: {}", name));
      // Reserved before the folder is made, so there is no moment when it exists under an
      // unreserved name.
      set_reserved(*fleet.reserved, kSharesRole, name);
      layout.folder_name = std::move(name);
    }
    if (!layout.aside_name) layout.aside_name = fleet.names.shared_aside_folder;
    fleet.save_shares_layout();
  }
  const std::string dir = shares_dir(fleet);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    logfile::write(logfile::kError,
                   fmt::format("cartella delle condivise non creata: {}", error.message()));
    return false;
  }
  // missing_by_user looks for this marker, so it is written again whenever it is absent or belongs
  // to another root.
  if (layout::RootMarker::read_file(dir, layout::kSharesMarker) != fleet.marker) {
    (void)fleet.marker.write_file(dir, layout::kSharesMarker);
  }
  return true;
}

}  // namespace

std::string_view display_name(ShareRemoval reason) {
  switch (reason) {
    case ShareRemoval::kRevoked:
      return "Revoked";
    case ShareRemoval::kDeselected:
      return "Deselected";
    case ShareRemoval::kFolderRemoved:
      return "FolderRemoved";
  }
  // Reached only by a value outside the enum.
  return "Revoked";
}

// Share "9" becomes "sh:9", the key of its state in the snapshot and the perimeter of its events.
std::string share_key(std::string_view id) { return "sh:" + std::string(id); }

// Before the shares folder has a name there is no marker of its own to look at, so the root's
// marker decides.
bool share_missing_by_user(const Fleet& fleet) {
  return fleet.shares_layout.folder_name
             ? missing_by_user(fleet.root, fleet.marker, shares_dir(fleet), layout::kSharesMarker)
             : root_is_ours(fleet.root, fleet.marker);
}

std::string shares_dir(const Fleet& fleet) {
  return platform::join_path(fleet.root, *fleet.shares_layout.folder_name);
}

// The default name holds until make_shares_dir has saved one.
std::string shares_aside_name(const Fleet& fleet) {
  return fleet.shares_layout.aside_name.value_or(fleet.names.shared_aside_folder);
}

// Claim, release and deletion all go by this path, so it must come out the same for the same id
// every time.
std::string share_db_path(const Fleet& fleet, std::string_view id) {
  return platform::join_path(platform::join_path(fleet.state_dir, "condivisi"),
                             db_file_id(id) + ".db");
}

// Doubt counts as news: an unreadable or absent stored cursor, or no listed one, gives true. With
// stored and listed cursors equal, only items due for a retry make the share worth a run.
bool Share::has_news() {
  auto stored = engine.remote_cursor();
  if (!stored || !*stored || !cursor || **stored != *cursor) return true;
  return engine.item_retry_due();
}

// Removals come before additions, so names and folders of lost shares are released first. If the
// list cannot be read nothing changes; taking it for an empty list would remove every share.
void Fleet::reconcile_shares() {
  auto list = client->list_shared();
  if (!list) {
    // Engines close, but folders, databases and selection stay, so the shares can resume if the
    // feature returns.
    if (is_feature_disabled(list.error())) {
      shares_enabled = false;
      disable_shares();
      update_shares_view();
      return;
    }
    logfile::write(logfile::kWarn,
                   fmt::format("elenco delle cartelle condivise non letto: {}",
                               debug::bare_text(protocol::to_string(list.error()))));
    return;
  }
  std::set<std::string> ids;
  for (const protocol::SharedFolder& share : list->shared) ids.insert(share.id);
  share_list = list->shared;

  // The ids are copied out first, because remove_share erases from the maps they come from. With
  // folders {9}, known {9, 4} and a server list of {4}, share 9 is removed as revoked and 4 stays.
  std::set<std::string> gone;
  for (const auto& [id, entry] : shares_layout.folders) gone.insert(id);
  for (const auto& [id, share] : shares) gone.insert(id);
  gone.insert(shares_layout.known.begin(), shares_layout.known.end());
  for (const std::string& id : gone) {
    if (ids.contains(id)) continue;
    if (shares_layout.folders.contains(id) || shares.contains(id)) {
      remove_share(id, ShareRemoval::kRevoked);
    }
    // Forgotten even if it was never synchronised, so that a share granted again later is
    // announced as new.
    shares_layout.known.erase(id);
    shares_layout.selected.erase(id);
  }

  std::vector<const protocol::SharedFolder*> added;
  for (const protocol::SharedFolder& share : *share_list) {
    if (!shares_layout.known.contains(share.id)) added.push_back(&share);
  }
  if (!added.empty()) {
    // Saved before the notice, so that a restart does not announce the same shares again.
    for (const protocol::SharedFolder* share : added) shares_layout.known.insert(share->id);
    save_shares_layout();
    const protocol::SharedFolder& first = *added.front();
    // One notice for the whole batch: three new shares give a count of 3 with the name and owner
    // of the first. It carries no share name of its own, hence the nullopt.
    share_notice(*this, first.id, std::nullopt,
                 ServiceNotice::SharesAdded{
                     .count = added.size(), .name = first.name, .owner = first.owner.display_name});
  }

  for (const protocol::SharedFolder& share : *share_list) {
    if (shares_layout.selected.contains(share.id)) {
      ensure_share(share);
    } else if (shares_layout.folders.contains(share.id)) {
      remove_share(share.id, ShareRemoval::kDeselected);
    }
  }
  // Also covers removals left over from earlier passes, when no share was removed in this one.
  retry_pending_removals();
  save_shares_layout();
  update_shares_view();
}

// The choice is saved before it is acted on. A share missing from the last list is only marked,
// and the next reconcile_shares opens it.
void Fleet::set_share_selected(const std::string& id, bool selected) {
  logfile::write(logfile::kInfo,
                 fmt::format("cartella condivisa {}: {}", debug::bare_text(id),
                             selected ? "da sincronizzare" : "da non sincronizzare più"));
  if (!selected) {
    shares_layout.selected.erase(id);
    save_shares_layout();
    remove_share(id, ShareRemoval::kDeselected);
  } else {
    shares_layout.selected.insert(id);
    save_shares_layout();
    if (const protocol::SharedFolder* share = listed(share_list, id)) {
      // A copy, so that ensure_share does not depend on the list staying as it is.
      const protocol::SharedFolder copy = *share;
      ensure_share(copy);
    }
  }
  update_shares_view();
}

// Safe to repeat for a share in any state: an open one gets its new cursor and name, a placed one
// is reopened, a new one gets an entry and a folder. A created folder that is missing is never
// silently made again.
void Fleet::ensure_share(const protocol::SharedFolder& share) {
  const std::string base =
      layout::share_base_name(*rules, share.name, share.owner.display_name, names, share.id);
  auto entry = shares_layout.folders.find(share.id);
  // Only recorded and announced. The engine need not be reopened, since open_share makes a
  // read-only copy either way.
  if (entry != shares_layout.folders.end() && entry->second.edit != share.permissions.edit) {
    entry->second.edit = share.permissions.edit;
    save_shares_layout();
    share_notice(*this, share.id, base,
                 ServiceNotice::ShareRightsChanged{.name = base, .edit = share.permissions.edit});
  }
  // Worked out before rename_share_folder, which overwrites the stored name and owner.
  const bool named_anew =
      entry != shares_layout.folders.end() &&
      (entry->second.server_name != share.name || entry->second.owner != share.owner.display_name);
  if (auto open = shares.find(share.id); open != shares.end()) {
    open->second.cursor = share.cursor.text();
    // The engine took its folder, prefix and display name when it was opened, so a new name means
    // closing, renaming and opening in that order.
    if (named_anew) {
      close_share(*this, share.id);
      rename_share_folder(*this, share);
      open_share(*this, share);
    }
    return;
  }
  // An entry not yet created has never had an open engine, so its absent folder is no sign of a
  // deletion.
  if (entry != shares_layout.folders.end() && entry->second.created) {
    const bool missing = !shares_layout.folder_name ||
                         !is_dir(platform::join_path(shares_dir(*this), entry->second.folder));
    if (missing) {
      // Only a disk that shows the deletion counts; an unmounted one waits.
      if (share_missing_by_user(*this)) remove_share(share.id, ShareRemoval::kFolderRemoved);
      return;
    }
  }
  if (!make_shares_dir(*this)) return;
  if (entry != shares_layout.folders.end()) {
    rename_share_folder(*this, share);
    open_share(*this, share);
    return;
  }
  // Saved with created false before the first open, which needs the entry. If that open fails, the
  // next pass finds the entry and tries again with the same folder.
  shares_layout.folders[share.id] = layout::ShareFolder{.folder = share_folder_for(*this, share),
                                                        .server_name = share.name,
                                                        .owner = share.owner.display_name,
                                                        .edit = share.permissions.edit,
                                                        .created = false};
  save_shares_layout();
  open_share(*this, share);
}

// The ids are collected first, because close_share erases from the map being walked. The layout is
// not touched.
void Fleet::disable_shares() {
  std::vector<std::string> open;
  for (const auto& [id, share] : shares) open.push_back(id);
  for (const std::string& id : open) {
    close_share(*this, id);
    forget_share_perimeter(*this, id);
  }
  share_list.reset();
  publish_aggregate(*shared, callback);
}

// A failed save is only logged: the layout in memory stays in force, and the next save writes it
// whole.
void Fleet::save_shares_layout() {
  if (auto saved = shares_layout.save(state_dir); !saved) {
    logfile::write(logfile::kError, fmt::format("disposizione delle condivise non salvata: {}",
                                                platform::to_string(saved.error())));
  }
}

}  // namespace corvessa::service::fleet
