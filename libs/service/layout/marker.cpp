#include "service/layout/marker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/dir_stream.h"
#include "platform/join_path.h"
#include "service/layout/file_io.h"

namespace corvessa::service::layout {
namespace {

namespace json = base::json;
using platform::FsError;

std::optional<std::string> read_id_marker(const std::string& folder, std::string_view name) {
  auto bytes = read_file(platform::join_path(folder, name));
  if (!bytes || !*bytes) return std::nullopt;
  return parse_id_marker(**bytes);
}

bool is_directory(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<RootMarker> RootMarker::parse(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) return std::nullopt;
  auto marker = json::read_text<RootMarker>(bytes);
  if (!marker) return std::nullopt;
  return std::move(*marker);
}

std::optional<std::string> parse_id_marker(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) return std::nullopt;
  const std::string_view id = base::unicode::trim(bytes);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

RootMarker RootMarker::normalised(std::string_view server_url, std::string_view email) {
  std::string_view url = base::unicode::trim(server_url);
  while (url.ends_with('/')) url.remove_suffix(1);
  return RootMarker{
      .server_url = base::unicode::to_lower(url),
      .email = base::unicode::to_lower(base::unicode::trim(email)),
  };
}

std::expected<void, FsError> RootMarker::write_file(const std::string& folder,
                                                    std::string_view name) const {
  return layout::write_file(platform::join_path(folder, name),
                            json::write_compact(json::to_value(*this)));
}

std::optional<RootMarker> RootMarker::read_file(const std::string& folder, std::string_view name) {
  auto bytes = layout::read_file(platform::join_path(folder, name));
  if (!bytes || !*bytes) return std::nullopt;
  return parse(**bytes);
}

std::expected<bool, FsError> has_marker(const std::string& folder, std::string_view name,
                                        const RootMarker& marker) {
  auto bytes = read_file(platform::join_path(folder, name));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return false;
  return RootMarker::parse(**bytes) == marker;
}

std::optional<std::string> find_marked_dir(const std::string& root, std::string_view name,
                                           const RootMarker& marker) {
  const platform::DirStream dir(::opendir(root.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == ".." || !base::utf8::is_valid(entry_name)) continue;
    const std::string path = platform::join_path(root, entry_name);
    if (is_directory(path) && RootMarker::read_file(path, name) == marker) {
      found.emplace_back(entry_name);
    }
  }
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end());
}

std::optional<std::string> read_space_marker(const std::string& folder) {
  return read_id_marker(folder, kSpaceMarker);
}

std::expected<void, FsError> write_space_marker(const std::string& folder,
                                                std::string_view space_id) {
  return write_file(platform::join_path(folder, kSpaceMarker), space_id);
}

std::optional<std::string> read_share_marker(const std::string& folder) {
  return read_id_marker(folder, kShareMarker);
}

}  // namespace corvessa::service::layout
