#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "platform/fs_error.h"
#include "service/layout/json_containers.h"

namespace corvessa::service::layout {

namespace json = base::json;

// A share's own folder inside the shares folder.
struct ShareFolder {
  // One path component.
  std::string folder;
  // The share's name and owner when the folder was last named; others in a
  // later server list rename the folder.
  std::string server_name;
  std::string owner;
  // The user's right to change the share, as last listed.
  bool edit = false;
  // The share's engine has been opened in the folder once.
  bool created = false;

  static constexpr std::string_view kName = "ShareFolder";
  static constexpr auto kFields = json::fields(
      json::required(&ShareFolder::folder, "folder"),
      json::required(&ShareFolder::server_name, "server_name"),
      json::required(&ShareFolder::owner, "owner"), json::with_default(&ShareFolder::edit, "edit"),
      json::with_default(&ShareFolder::created, "created"));

  friend bool operator==(const ShareFolder&, const ShareFolder&) = default;
};

// The folder of a share no longer synchronised, waiting to be moved out.
struct PendingRemoval {
  std::string id;
  // As in `ShareFolder`.
  std::string folder;

  static constexpr std::string_view kName = "PendingRemoval";
  static constexpr auto kFields = json::fields(json::required(&PendingRemoval::id, "id"),
                                               json::required(&PendingRemoval::folder, "folder"));

  friend bool operator==(const PendingRemoval&, const PendingRemoval&) = default;
};

// How the folders other users share with the account lie on the local disk,
// kept in "condivisi.json" in the account's state directory. Its users change
// the fields directly. Share ids are opaque texts.
struct SharesLayout {
  // The shares folder at the top of the local root; absent until it has been
  // made or recognised by its marker.
  std::optional<std::string> folder_name;
  // The folder inside the shares folder for local copies of shares no longer
  // synchronised.
  std::optional<std::string> aside_name;
  // Shares chosen for synchronisation.
  std::set<std::string> selected;
  // Shares already seen in the server's list; any other is new to the user.
  std::set<std::string> known;
  std::map<std::string, ShareFolder> folders;
  // In the order they were queued.
  std::vector<PendingRemoval> pending_removal;

  static constexpr std::string_view kFile = "condivisi.json";

  // Never fails: see `load_layout`.
  static SharesLayout load(const std::string& state_dir);
  // Nothing is logged here; the previous file stays when a step fails.
  std::expected<void, platform::FsError> save(const std::string& state_dir) const;

  // Every folder name is one path component.
  bool names_are_components() const;

  static constexpr std::string_view kName = "SharesLayout";
  static constexpr auto kFields =
      json::fields(json::with_default(&SharesLayout::folder_name, "folder_name"),
                   json::with_default(&SharesLayout::aside_name, "aside_name"),
                   json::with_default(&SharesLayout::selected, "selected"),
                   json::with_default(&SharesLayout::known, "known"),
                   json::with_default(&SharesLayout::folders, "folders"),
                   json::with_default(&SharesLayout::pending_removal, "pending_removal"));

  friend bool operator==(const SharesLayout&, const SharesLayout&) = default;
};

}  // namespace corvessa::service::layout

// In the array form a share's folder needs all five values, although the
// object form may leave out the two flags.
template <>
struct corvessa::base::json::Reader<corvessa::service::layout::ShareFolder> {
  static std::expected<corvessa::service::layout::ShareFolder, Error> read(const Value& v) {
    using corvessa::service::layout::ShareFolder;
    constexpr std::size_t n = std::tuple_size_v<decltype(ShareFolder::kFields)>;
    if (const Array* array = v.as_array(); array != nullptr && array->size() < n) {
      Error short_array =
          invalid_length(array->size(), fmt::format("struct ShareFolder with {} elements", n));
      short_array.anchor = Error::Anchor::kEnd;
      return std::unexpected(std::move(short_array));
    }
    return read_record<ShareFolder>(v);
  }
};
