#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "platform/fs_error.h"
#include "service/layout/json_containers.h"

namespace corvessa::service::layout {

namespace json = base::json;

// Why a space's folder was moved aside.
enum class ArchiveReason : std::uint8_t {
  // The space is no longer available to the user on the server.
  kRevoked,
  // The user deselected it.
  kDeselected,
};

// "Revoked", "Deselected", as log lines show them.
std::string_view display_name(ArchiveReason reason);

// A space's own folder inside the spaces folder.
struct SpaceFolder {
  // One path component.
  std::string folder;
  // The space's name when the folder was last named; another name in a later
  // server list is a rename.
  std::string server_name;

  static constexpr std::string_view kName = "SpaceFolder";
  static constexpr auto kFields =
      json::fields(json::required(&SpaceFolder::folder, "folder"),
                   json::required(&SpaceFolder::server_name, "server_name"));

  friend bool operator==(const SpaceFolder&, const SpaceFolder&) = default;
};

// A space's folder waiting to be moved into the set-aside folder.
struct PendingArchive {
  std::string id;
  std::string name;
  // As in `SpaceFolder`.
  std::string folder;
  ArchiveReason reason = ArchiveReason::kRevoked;

  static constexpr std::string_view kName = "PendingArchive";
  static constexpr auto kFields = json::fields(json::required(&PendingArchive::id, "id"),
                                               json::required(&PendingArchive::name, "name"),
                                               json::required(&PendingArchive::folder, "folder"),
                                               json::required(&PendingArchive::reason, "reason"));

  friend bool operator==(const PendingArchive&, const PendingArchive&) = default;
};

// A space's folder that has been moved aside.
struct ArchivedSpace {
  std::string id;
  std::string name;
  // Relative to the local root, components joined with "/".
  std::string path;
  ArchiveReason reason = ArchiveReason::kRevoked;
  // Milliseconds since the Unix epoch.
  std::uint64_t at_ms = 0;

  static constexpr std::string_view kName = "ArchivedSpace";
  static constexpr auto kFields = json::fields(json::required(&ArchivedSpace::id, "id"),
                                               json::required(&ArchivedSpace::name, "name"),
                                               json::required(&ArchivedSpace::path, "path"),
                                               json::required(&ArchivedSpace::reason, "reason"),
                                               json::required(&ArchivedSpace::at_ms, "at_ms"));

  friend bool operator==(const ArchivedSpace&, const ArchivedSpace&) = default;
};

// How the account's team spaces lie on the local disk, kept in "spazi.json"
// in the account's state directory. Space ids are opaque texts.
struct SpacesLayout {
  // The spaces folder at the top of the local root; absent until it has been
  // made or recognised by its marker.
  std::optional<std::string> folder_name;
  // The set-aside folder inside the spaces folder.
  std::optional<std::string> archive_name;
  // Spaces kept online only.
  std::set<std::string> excluded;
  // Spaces chosen for synchronisation.
  std::set<std::string> selected;
  // The one-time selection migration has run.
  bool selection_v16 = false;
  // Deselected while their engine was open: their local copies are freed,
  // then their folders moved aside.
  std::set<std::string> evicting;
  std::map<std::string, SpaceFolder> folders;
  // In the order they were queued.
  std::vector<PendingArchive> pending_archive;
  // Oldest first, at most `kArchivedKept` after a push.
  std::vector<ArchivedSpace> archived;

  static constexpr std::string_view kFile = "spazi.json";
  static constexpr std::size_t kArchivedKept = 20;

  // Never fails: see `load_layout`.
  static SpacesLayout load(const std::string& state_dir);
  // Nothing is logged here; the previous file stays when a step fails.
  std::expected<void, platform::FsError> save(const std::string& state_dir) const;

  // No choice was made about the space yet.
  bool is_undecided(std::string_view id) const;
  // Moves the id into `selected` or `excluded`; `evicting` is left alone.
  void choose(std::string_view id, bool synchronise);
  // Appends and drops the oldest entries beyond `kArchivedKept`.
  void push_archived(ArchivedSpace entry);
  // Once: every space with a folder that is not excluded becomes selected.
  // True when it ran now and the layout must be saved.
  bool migrate_selection();

  // Every folder name is one path component.
  bool names_are_components() const;

  static constexpr std::string_view kName = "SpacesLayout";
  static constexpr auto kFields =
      json::fields(json::with_default(&SpacesLayout::folder_name, "folder_name"),
                   json::with_default(&SpacesLayout::archive_name, "archive_name"),
                   json::with_default(&SpacesLayout::excluded, "excluded"),
                   json::with_default(&SpacesLayout::selected, "selected"),
                   json::with_default(&SpacesLayout::selection_v16, "selection_v16"),
                   json::with_default(&SpacesLayout::evicting, "evicting"),
                   json::with_default(&SpacesLayout::folders, "folders"),
                   json::with_default(&SpacesLayout::pending_archive, "pending_archive"),
                   json::with_default(&SpacesLayout::archived, "archived"));

  friend bool operator==(const SpacesLayout&, const SpacesLayout&) = default;
};

}  // namespace corvessa::service::layout

template <>
struct corvessa::base::json::EnumTraits<corvessa::service::layout::ArchiveReason> {
  static constexpr std::array<std::string_view, 2> names{"revoked", "deselected"};
};
