/*
 * Empties a synchronised folder after checking that it is the right one. The path is resolved,
 * judged against the home and protected paths, opened, and matched with its owner marker before
 * anything is deleted. From then on entries are removed relative to the open descriptor, with the
 * marker last. The outcome is either the counts or the reason for refusal, which report_of and
 * log_outcome turn into the server's report and a log line.
 */
#include "service/wipe/wipe_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/unique_fd.h"
#include "service/account/folder_checks.h"
#include "service/log/logfile.h"

namespace corvessa::service::wipe {
namespace {

std::optional<std::string> canonical(const std::string& folder) {
  // realpath allocates the buffer itself when given a null one, and it has to be released with
  // free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool marks_owner(int root, const std::string& path, const account::FolderOwner& owner) {
  struct stat status;
  const std::string marker(account::kOwnerMarker);
  // The marker itself is looked at, not what it may link to: a link to another folder's marker
  // would otherwise pass for this folder's own.
  if (::fstatat(root, marker.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(status.st_mode)) return false;
  return account::FolderOwner::read(path) == owner;
}

}  // namespace

std::string_view display_name(Refused refused) {
  switch (refused) {
    case Refused::kMissing:
      return "Missing";
    case Refused::kNoMarker:
      return "NoMarker";
    case Refused::kNotAllowed:
      return "NotAllowed";
  }
  // Reached only by a value outside the enum, since each named one returns above.
  return "Missing";
}

Outcome wipe_folder(const std::string& folder, const account::FolderOwner& owner,
                    const std::optional<std::string>& home,
                    const std::vector<std::string>& protected_paths,
                    const BeforeDescend& before_descend, const BeforeMarker& before_marker) {
  const std::optional<std::string> path = canonical(folder);
  if (!path) return std::unexpected(Refused::kMissing);
  struct stat status;
  if (::lstat(path->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::unexpected(Refused::kMissing);
  }
  // Judged on the resolved path, so a link that leads to a protected folder is treated as that
  // folder.
  if (!account::validate_local_root(*path, home, protected_paths)) {
    return std::unexpected(Refused::kNotAllowed);
  }
  const platform::UniqueFd root(
      ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return std::unexpected(Refused::kMissing);
  if (!marks_owner(root.get(), *path, owner)) return std::unexpected(Refused::kNoMarker);

  Counts counts;
  // The names are collected before the first deletion, so the loop does not read a directory that
  // is changing. If they cannot be listed, before_marker is not called and the marker stays.
  const std::optional<std::vector<std::string>> names = list_names(root.get());
  if (!names) return Counts{.errors = 1};
  const std::string marker(account::kOwnerMarker);
  for (const std::string& name : *names) {
    if (name != marker) remove_entry(root.get(), name, counts, before_descend);
  }
  // The marker is still there at this point. A caller that saves the counts here can tell, after a
  // crash, an emptied folder from one never walked.
  if (before_marker) before_marker(counts);
  // The marker stays while anything is left, so the folder is still known
  // as this account's.
  if (counts.errors == 0 && !remove_file(root.get(), marker)) counts.errors = 1;
  return counts;
}

protocol::WipeDoneReport report_of(const Outcome& outcome) {
  if (outcome) return {.removed_files = outcome->removed, .errors = outcome->errors};
  if (outcome.error() == Refused::kMissing) return {};
  return {.errors = 1};
}

void log_outcome(const Outcome& outcome) {
  if (outcome) {
    logfile::warn(fmt::format("cancellazione a distanza eseguita: {} file cancellati, {} errori",
                              outcome->removed, outcome->errors));
  } else {
    logfile::warn(fmt::format("cancellazione a distanza: cartella non cancellata ({})",
                              display_name(outcome.error())));
  }
}

}  // namespace corvessa::service::wipe
