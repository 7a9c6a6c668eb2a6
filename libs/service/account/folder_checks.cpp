/*
 * Decides whether a folder may become an account's synchronised folder, from three kinds of
 * evidence: the owner marker in the folder, the bindings under the data directory and the spaces
 * markers in the folder's direct children. `check_folder` answers whether the user must confirm,
 * `choose_folder` applies the user's answer, and `check_login_folder` is the stricter form that
 * takes no confirmation. `validate_local_root` looks only at where the path leads, not at what the
 * folder holds or who owns it.
 */
#include "service/account/folder_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "base/utf8.h"
#include "platform/dir_stream.h"
#include "platform/join_path.h"
#include "service/account/binding.h"
#include "service/account/folder_owner.h"
#include "service/account/state_dir.h"
#include "service/layout/marker.h"
#include "service/log/logfile.h"

namespace corvessa::service::account {
namespace {

namespace fs = std::filesystem;
using Kind = ServiceError::Kind;

// Matched whole, so "/usr" is refused while "/usr/share" is not.
constexpr std::array<std::string_view, 21> kSystemPaths = {
    "/bin",  "/dev",   "/etc",    "/lib",     "/opt",     "/run",     "/srv",
    "/sys",  "/tmp",   "/usr",    "/var",     "/boot",    "/proc",    "/root",
    "/sbin", "/lib64", "/System", "/Library", "/private", "/Volumes", "/Applications"};

// `visit` returns true to go on and false to stop. A folder that cannot be opened yields no
// entries, so a data directory without states counts as one with no bindings.
template <typename Visit>
void for_each_entry(const std::string& folder, Visit visit) {
  const platform::DirStream dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!visit(platform::join_path(folder, name))) return;
  }
}

ServiceError error(Kind kind) { return ServiceError(kind); }

// Whether `inner` is `outer` or lies below it, whole components compared.
bool within(const fs::path& inner, const fs::path& outer) {
  // The four-iterator form stops at the shorter path. Inner "/a/b" uses up outer "/a", so it is
  // within; inner "/a" does not use up outer "/a/b", and "/ab" differs from "/a" as a whole name.
  auto [outer_end, inner_end] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

}  // namespace

std::expected<FolderConfirmation, ServiceError> check_folder(const std::string& data_dir,
                                                             std::string_view server_url,
                                                             std::string_view email,
                                                             const std::string& given) {
  const std::string folder = normalised_folder(given);
  // This comes before the marker is read, so a folder with no user files passes even when its
  // marker names another account.
  if (has_no_user_files(folder)) return FolderConfirmation::kNotNeeded;
  const FolderOwner ours = FolderOwner::normalised(server_url, email);
  // A readable owner marker settles the matter either way; the scans below run only without one.
  if (const auto marker = FolderOwner::read(folder)) {
    if (*marker == ours) return FolderConfirmation::kNotNeeded;
    return std::unexpected(error(Kind::kFolderInUse));
  }

  const Binding wanted = Binding::normalised(server_url, email, folder);
  bool known = false;
  bool foreign = false;
  for_each_entry(platform::join_path(data_dir, kStatesFolder), [&](const std::string& state) {
    const auto binding = Binding::read_file(state);
    if (!binding || !same_path(binding->local_root, wanted.local_root)) return true;
    if (binding->server_url != wanted.server_url || binding->email != wanted.email) {
      foreign = true;
      return false;
    }
    // A match does not end the scan: a later state may bind the same folder to another account,
    // and that must win.
    known = true;
    return true;
  });
  if (foreign) return std::unexpected(error(Kind::kFolderInUse));

  const layout::RootMarker account = layout::RootMarker::normalised(server_url, email);
  // Only direct children are looked at, each for a spaces marker inside it; again one foreign
  // marker outweighs a match.
  for_each_entry(folder, [&](const std::string& entry) {
    const auto marker = layout::RootMarker::read_file(entry, layout::kSpacesMarker);
    if (!marker) return true;
    if (*marker != account) {
      foreign = true;
      return false;
    }
    known = true;
    return true;
  });
  if (foreign) return std::unexpected(error(Kind::kFolderInUse));
  return known ? FolderConfirmation::kNotNeeded : FolderConfirmation::kNeeded;
}

std::expected<void, ServiceError> choose_folder(const std::string& data_dir,
                                                std::string_view server_url, std::string_view email,
                                                const std::string& folder, bool confirmed) {
  auto confirmation = check_folder(data_dir, server_url, email, folder);
  if (!confirmation) return std::unexpected(std::move(confirmation.error()));
  if (*confirmation == FolderConfirmation::kNotNeeded) return {};
  // Only an unknown owner can be confirmed away; a folder in use was already refused above.
  if (!confirmed) return std::unexpected(error(Kind::kFolderUnknownOwner));
  logfile::info("cartella con file senza proprietario noto usata con conferma");
  return {};
}

std::expected<void, ServiceError> check_login_folder(const std::string& data_dir,
                                                     std::string_view server_url,
                                                     std::string_view email,
                                                     const std::string& given) {
  const std::string folder = normalised_folder(given);
  if (has_no_user_files(folder)) return {};
  const auto marker = FolderOwner::read(folder);
  if (!marker) return std::unexpected(error(Kind::kFolderNotEmpty));
  if (*marker != FolderOwner::normalised(server_url, email)) {
    return std::unexpected(error(Kind::kFolderInUse));
  }
  const Binding wanted = Binding::normalised(server_url, email, folder);
  bool found = false;
  for_each_entry(platform::join_path(data_dir, kStatesFolder), [&](const std::string& state) {
    // An absent binding compares unequal to `wanted`. The result is overwritten for each state, so
    // the scan has to stop at the first match.
    found = Binding::read_file(state) == wanted;
    return !found;
  });
  // The marker alone is not enough: a state in this data directory must bind the same account and
  // folder as well.
  if (!found) return std::unexpected(error(Kind::kFolderNotEmpty));
  return {};
}

std::expected<void, ServiceError> validate_local_root(
    const std::string& folder, const std::optional<std::string>& home,
    const std::vector<std::string>& protected_paths) {
  const auto refused = std::unexpected(error(Kind::kLocalFolder));
  // Tested on the raw text, because resolving an existing relative path would make it absolute.
  if (!fs::path(folder).is_absolute()) return refused;
  const fs::path canonical = normalised_folder(folder);
  if (canonical == canonical.root_path()) return refused;
  if (home && fs::path(normalised_folder(*home)) == canonical) return refused;
  for (const std::string& path : protected_paths) {
    const fs::path guarded = normalised_folder(path);
    // Both directions count: guarding /h/data/app refuses /h/data, which contains it, and
    // /h/data/app/x, which lies inside.
    if (within(guarded, canonical) || within(canonical, guarded)) return refused;
  }
  const std::string text = base::utf8::to_valid(canonical.string());
  if (std::find(kSystemPaths.begin(), kSystemPaths.end(), text) != kSystemPaths.end()) {
    return refused;
  }
  return {};
}

}  // namespace corvessa::service::account
