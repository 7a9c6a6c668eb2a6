/*
 * Keeps the marker file that names the account a folder belongs to, and tells whether a folder
 * holds anything besides client and desktop entries. `read` passes the file's bytes to `parse`,
 * and `write` stores what `text` gives, so both directions share one JSON form.
 * `has_no_user_files` does not look at which account a marker names.
 */
#include "service/account/folder_owner.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/dir_stream.h"
#include "platform/join_path.h"
#include "service/layout/file_io.h"
#include "service/layout/marker.h"

namespace corvessa::service::account {
namespace {

namespace json = base::json;

constexpr std::string_view kStaging = ".~sync-staging";
constexpr std::string_view kClientPrefix = ".~sync-";
// Spelled in lower case because names are lowered before the comparison.
constexpr std::array<std::string_view, 4> kDesktopFiles = {"desktop.ini", ".localized", ".ds_store",
                                                           "thumbs.db"};


bool is_dot(std::string_view name) { return name == "." || name == ".."; }

// Unfinished downloads alone do not make the staging folder user data.
bool staging_holds_user_files(const std::string& staging) {
  const platform::DirStream dir(::opendir(staging.c_str()));
  // A staging folder that cannot be opened counts as holding nothing of the user's.
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!is_dot(name) && !name.starts_with("dl-")) return true;
  }
  return false;
}

}  // namespace

FolderOwner FolderOwner::normalised(std::string_view server_url, std::string_view email) {
  // Going through `RootMarker` keeps the fields comparable with those of a `Binding`, which makes
  // the same call.
  layout::RootMarker account = layout::RootMarker::normalised(server_url, email);
  return FolderOwner{.server_url = std::move(account.server_url),
                     .email = std::move(account.email)};
}

std::optional<FolderOwner> FolderOwner::read(const std::string& folder) {
  auto bytes = layout::read_file(platform::join_path(folder, kOwnerMarker));
  if (!bytes || !*bytes) return std::nullopt;
  return parse(**bytes);
}

std::optional<FolderOwner> FolderOwner::parse(std::string_view bytes) {
  if (!base::utf8::is_valid(bytes)) return std::nullopt;
  auto owner = json::read_text<FolderOwner>(bytes);
  if (!owner) return std::nullopt;
  return std::move(*owner);
}

std::expected<void, platform::FsError> FolderOwner::write(const std::string& folder) const {
  return layout::write_file(platform::join_path(folder, kOwnerMarker), text());
}

std::string FolderOwner::text() const { return json::write_pretty(json::to_value(*this)); }

bool has_no_user_files(const std::string& folder) {
  const platform::DirStream dir(::opendir(folder.c_str()));
  if (!dir) return true;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view raw = entry->d_name;
    if (is_dot(raw)) continue;
    const std::string name = base::unicode::to_lower(base::utf8::to_valid(raw));
    // This must come before the prefix test: the staging name also starts with ".~sync-" and would
    // be skipped with its contents unread.
    if (name == kStaging) {
      // The path uses the raw name, as the lowered one may not exist on a case-sensitive file
      // system.
      if (staging_holds_user_files(platform::join_path(folder, raw))) return false;
      continue;
    }
    if (name.starts_with(kClientPrefix)) continue;
    if (std::find(kDesktopFiles.begin(), kDesktopFiles.end(), name) != kDesktopFiles.end()) {
      continue;
    }
    // One other entry is enough, an empty subfolder included.
    return false;
  }
  return true;
}

}  // namespace corvessa::service::account
