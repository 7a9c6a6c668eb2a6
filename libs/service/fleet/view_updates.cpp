/*
 * Rebuilds the parts of the shared state that describe workspaces, shares, the backup folder and
 * the selective choice. Each update method gathers the fleet's layouts, server lists and engine
 * data into a complete local view, then moves it into `Shared` through `shared->update`. Three
 * views go under `status`, and the selection has a field of its own. Data that has not arrived
 * shows as false, empty or zero, so the methods can run before the first lists are there.
 */
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/selective.h"
#include "platform/disk.h"
#include "service/fleet/fleet.h"
#include "service/layout/naming.h"

namespace corvessa::service::fleet {
namespace {

// Stands in for the aside folder's name while the shares layout records none.
constexpr std::string_view kDefaultSharesAside = "Copie locali non sincronizzate";

std::vector<WorkspaceView> space_views(const std::vector<protocol::WorkspaceInfo>& list,
                                       const layout::SpacesLayout& spaces) {
  std::vector<WorkspaceView> views;
  views.reserve(list.size());
  for (const protocol::WorkspaceInfo& space : list) {
    std::optional<std::string> folder;
    // An id without an entry in the layout keeps an empty `folder`, which tells a space that has
    // no local folder from one that has. Selection is looked up separately, so a space can be
    // selected and still have no folder.
    if (auto it = spaces.folders.find(space.id); it != spaces.folders.end()) {
      folder = layout::join_rel(spaces.folder_name.value_or(""), it->second.folder);
    }
    views.push_back({.id = space.id,
                     .name = space.name,
                     .role = space.role,
                     .role_label = space.role_label,
                     .selected = spaces.selected.contains(space.id),
                     .folder = std::move(folder),
                     .can_delete = space.permissions.remove,
                     .can_move = space.permissions.move,
                     .can_restore = space.permissions.restore});
  }
  return views;
}

std::vector<layout::ShareView> share_views(const std::vector<protocol::SharedFolder>& list,
                                           const layout::SharesLayout& shares) {
  std::vector<layout::ShareView> views;
  views.reserve(list.size());
  for (const protocol::SharedFolder& share : list) {
    std::optional<std::string> folder;
    // As for spaces, the list decides which shares appear and in what order, and the layout only
    // adds the local folder. A share that is in the layout but not in the list is left out.
    if (auto it = shares.folders.find(share.id); it != shares.folders.end()) {
      folder = layout::join_rel(shares.folder_name.value_or(""), it->second.folder);
    }
    views.push_back({.id = share.id,
                     .name = share.name,
                     .owner = share.owner.display_name,
                     .shared_at = share.shared_at,
                     .edit = share.permissions.edit,
                     .selected = shares.selected.contains(share.id),
                     .folder = std::move(folder),
                     .size = share.size_bytes,
                     .files = share.file_count});
  }
  return views;
}

std::vector<SelectionFolder> selection_folders(const engine::selective::SelectiveTree& tree) {
  std::vector<SelectionFolder> folders;
  folders.reserve(tree.folders.size());
  for (const engine::selective::FolderSize& f : tree.folders) {
    std::optional<std::string> parent;
    // A folder without a parent keeps an empty optional instead of an empty id, so the two cannot
    // be confused.
    if (f.parent) parent = f.parent->text();
    folders.push_back({.id = f.id.text(),
                       .parent = std::move(parent),
                       .name = f.name,
                       .size = f.size,
                       .files = f.files,
                       .local_size = f.local_size,
                       .online_only = f.online_only});
  }
  return folders;
}

}  // namespace

void Fleet::update_ws_view() {
  // The archive's name is given only with a folder name; the layout's own name then wins over the
  // default in `names`. Without a list `spaces` is empty, but `archived` still comes from the
  // layout.
  WorkspacesView view{
      .available = workspaces_enabled.value_or(false),
      .disabled = workspaces_unavailable_notified,
      .folder_name = layout.folder_name,
      .archive_name = layout.folder_name
                          ? std::optional(layout.archive_name.value_or(names.archive_folder))
                          : std::nullopt,
      .spaces = space_list ? space_views(*space_list, layout) : std::vector<WorkspaceView>{},
      .archived = layout.archived,
  };
  // The callback refers to the local view and empties it, so it has to run before this method
  // returns, and only once.
  shared->update([&](Shared& s) { s.status.workspaces = std::move(view); });
}

void Fleet::update_shares_view() {
  // The aside folder is given as a path below the shares folder, so without a shares folder there
  // is none to give.
  layout::SharesView view{
      .available = shares_enabled.value_or(false),
      .folder_name = shares_layout.folder_name,
      .aside_folder = shares_layout.folder_name
                          ? std::optional(layout::join_rel(*shares_layout.folder_name,
                                                           shares_layout.aside_name.value_or(
                                                               std::string(kDefaultSharesAside))))
                          : std::nullopt,
      .shares =
          share_list ? share_views(*share_list, shares_layout) : std::vector<layout::ShareView>{},
  };
  shared->update([&](Shared& s) { s.status.shares = std::move(view); });
}

void Fleet::update_plesk_view() {
  const auto* listed = std::get_if<std::optional<protocol::PleskBackupFolder>>(&plesk_folder);
  // Null both when the variant holds another alternative and when the listing holds no folder. The
  // pointer looks into `plesk_folder`, which must not change until the view is built.
  const protocol::PleskBackupFolder* folder = listed && *listed ? &**listed : nullptr;
  std::optional<std::string> aside;
  if (plesk_layout.aside_name) {
    std::error_code error;
    // The aside folder is shown only while it exists on disk. An error of the check reads as not
    // there, so a name left in the layout does not point to a folder that is gone.
    if (std::filesystem::is_directory(std::filesystem::path(root) / *plesk_layout.aside_name,
                                      error)) {
      aside = plesk_layout.aside_name;
    }
  }
  std::optional<layout::NoSpaceView> no_space;
  if (plesk_no_space) {
    no_space =
        layout::NoSpaceView{.required = plesk_no_space->first, .available = plesk_no_space->second};
  }
  // Being enabled is not enough to be available: a folder must be listed too. Without one, size
  // and file count are zero, while the selection and the local names still come from the layout.
  layout::PleskBackupView view{
      .available = plesk_enabled.value_or(false) && folder != nullptr,
      .selected = !plesk_layout.deselected,
      .ask_continue = plesk_layout.ask_continue,
      .size = folder ? folder->size : 0,
      .files = folder ? folder->files : 0,
      .folder = plesk_layout.folder_name,
      .aside_folder = std::move(aside),
      .no_space = no_space,
  };
  shared->update([&](Shared& s) { s.status.plesk_backup = std::move(view); });
}

void Fleet::update_selection_view() {
  auto tree = main.selective_tree();
  // Replaces a tree that could not be had, so the counts below read from one reference. It must
  // live as long as `counted`, which may refer to it.
  const engine::selective::SelectiveTree empty;
  const engine::selective::SelectiveTree& counted = tree ? *tree : empty;
  // Two levels: the lookup may give nothing, or give a cursor that is not set yet. The view is
  // ready only when both are there.
  const auto cursor = main.remote_cursor();
  std::vector<SelectionSpace> spaces_listed;
  if (space_list) {
    for (const protocol::WorkspaceInfo& space : *space_list) {
      spaces_listed.push_back({.id = space.id,
                               .name = space.name,
                               .selected = layout.selected.contains(space.id),
                               .size = space.size_bytes,
                               .files = space.file_count,
                               .freeing = layout.evicting.contains(space.id)});
    }
  }
  // When the free space cannot be read the view leaves it empty, so it is not taken for a full
  // disk.
  auto disk = platform::disk::available_space(root);
  SelectionView view{
      .first_choice = first_choice,
      .ready = cursor && cursor->has_value(),
      .folders = selection_folders(counted),
      .root_files_size = counted.root_files_size,
      .root_files = counted.root_files,
      .total_size = counted.total_size,
      .total_files = counted.total_files,
      .total_local = counted.total_local,
      .workspaces_available = workspaces_enabled.value_or(false),
      .spaces = std::move(spaces_listed),
      .free_disk = disk ? std::optional(*disk) : std::nullopt,
  };
  shared->update([&](Shared& s) { s.selection = std::move(view); });
}

}  // namespace corvessa::service::fleet
