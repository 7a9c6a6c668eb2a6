#include "service/fleet/root_check.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "platform/relpath.h"
#include "service/account/folder_owner.h"
#include "service/account/owed_marker.h"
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

// Through the engine's handle, so that the marker lands in the folder the
// engine works on, whatever the root's path leads to now. Only called while
// the marker there is not ours: what is there (a marker torn by the full
// disk) goes first, and a marker torn now goes again.
std::expected<void, platform::FsError> write_marker(const platform::LocalFs& root,
                                                    std::string_view bytes) {
  const platform::RelPath path({std::string(account::kOwnerMarker)});
  (void)root.remove_file(path);
  auto written = root.create_new(path);
  if (!written) return written;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  written = root.append(path, std::span(data, bytes.size()));
  if (written) written = root.sync_file(path);
  if (!written) (void)root.remove_file(path);
  return written;
}

engine::exec::RootStatus status_of(bool ours) {
  return ours ? engine::exec::RootStatus::kOurs : engine::exec::RootStatus::kAway;
}

bool personal_root_is_ours(const platform::LocalFs& root, const account::FolderOwner& owner) {
  const auto bytes = read_marker(root, account::kOwnerMarker);
  return bytes && account::FolderOwner::parse(*bytes) == owner;
}

}  // namespace

engine::exec::RootCheck personal_root_check(const layout::RootMarker& account) {
  return
      [owner = account::FolderOwner::normalised(account.server_url, account.email)](
          const platform::LocalFs& root) { return status_of(personal_root_is_ours(root, owner)); };
}

engine::exec::RootCheck following_personal_root_check(const layout::RootMarker& account,
                                                      HiddenDirFs& view, OwedMarker owed) {
  return [owner = account::FolderOwner::normalised(account.server_url, account.email), &view,
          owed = std::move(owed)](const platform::LocalFs& root) mutable {
    const auto ours = [&owner](const platform::LocalFs& folder) {
      return personal_root_is_ours(folder, owner);
    };
    if (owed.owed && !ours(root)) {
      const auto written = write_marker(root, owner.text());
      if (!written && written.error().kind == platform::FsErrorKind::kNoSpace) {
        return engine::exec::RootStatus::kNoSpace;
      }
    }
    if (owed.owed && ours(root)) {
      owed.owed = false;
      account::marker_paid(owed.state_dir);
    }
    return status_of(ours(root) || view.follow_root(ours));
  };
}

engine::exec::RootCheck perimeter_root_check(std::string root, layout::RootMarker account,
                                             std::string_view marker_name, std::string id) {
  return [root = std::move(root), account = std::move(account), name = std::string(marker_name),
          id = std::move(id)](const platform::LocalFs& folder) {
    if (!root_is_ours(root, account)) return engine::exec::RootStatus::kAway;
    const auto bytes = read_marker(folder, name);
    return status_of(bytes && layout::parse_id_marker(*bytes) == id);
  };
}

engine::exec::RootCheck plesk_root_check(std::string root, layout::RootMarker account) {
  return [root = std::move(root), account = std::move(account)](const platform::LocalFs& folder) {
    if (!root_is_ours(root, account)) return engine::exec::RootStatus::kAway;
    const auto bytes = read_marker(folder, layout::kPleskMarker);
    return status_of(bytes && layout::RootMarker::parse(*bytes) == account);
  };
}

}  // namespace corvessa::service::fleet
