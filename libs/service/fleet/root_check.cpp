#include "service/fleet/root_check.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/relpath.h"
#include "service/account/folder_owner.h"
#include "service/fleet/mounted.h"

namespace corvessa::service::fleet {
namespace {

// Markers are a line or two; anything larger is not one.
constexpr std::size_t kMarkerLimit = 64 * 1024;

// The bytes of the marker file at the top of the root; none when it is not a
// file there or cannot be read.
std::optional<std::string> read_marker(const platform::LocalFs& root, std::string_view name) {
  const platform::RelPath path({std::string(name)});
  const auto meta = root.metadata(path);
  if (!meta || !*meta || (*meta)->kind != platform::FsKind::kFile || (*meta)->size > kMarkerLimit) {
    return std::nullopt;
  }
  const auto bytes = root.read_at(path, 0, kMarkerLimit);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

engine::exec::RootCheck personal_root_check(const layout::RootMarker& account) {
  return [owner = account::FolderOwner::normalised(account.server_url, account.email)](
             const platform::LocalFs& root) {
    const auto bytes = read_marker(root, account::kOwnerMarker);
    return bytes && account::FolderOwner::parse(*bytes) == owner;
  };
}

engine::exec::RootCheck perimeter_root_check(std::string root, layout::RootMarker account,
                                             std::string_view marker_name, std::string id) {
  return [root = std::move(root), account = std::move(account), name = std::string(marker_name),
          id = std::move(id)](const platform::LocalFs& folder) {
    if (!root_is_ours(root, account)) return false;
    const auto bytes = read_marker(folder, name);
    return bytes && layout::parse_id_marker(*bytes) == id;
  };
}

engine::exec::RootCheck plesk_root_check(std::string root, layout::RootMarker account) {
  return [root = std::move(root), account = std::move(account)](const platform::LocalFs& folder) {
    if (!root_is_ours(root, account)) return false;
    const auto bytes = read_marker(folder, layout::kPleskMarker);
    return bytes && layout::RootMarker::parse(*bytes) == account;
  };
}

}  // namespace corvessa::service::fleet
