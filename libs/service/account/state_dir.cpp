/*
 * Keeps one directory per account and folder under "stati" in the data directory, and guards both
 * against use by two accounts or two services. open_state settles who owns the folder, stores the
 * binding, takes the lock and only then deals with the owner marker in the synchronised folder.
 * The other functions find those directories again by reading the binding in each, because a
 * directory's name alone does not tell its account.
 */
#include "service/account/state_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/dir_stream.h"
#include "platform/join_path.h"
#include "service/account/durable_file.h"
#include "service/account/folder_owner.h"
#include "service/account/owed_marker.h"
#include "service/layout/file_io.h"
#include "service/log/logfile.h"

namespace corvessa::service::account {
namespace {

namespace fs = std::filesystem;
using Kind = ServiceError::Kind;

constexpr std::string_view kFirstChoiceText = "{\"pending\": true}\n";

// create_directories returns false for a path that already exists, so success is judged by the
// error code and by what stands at the path afterwards.
bool create_dirs(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return !error && fs::is_directory(path, error);
}

// Names of the entries of a folder; none when it cannot be listed.
std::vector<std::string> entry_names(const std::string& folder) {
  std::vector<std::string> names;
  const platform::DirStream dir(::opendir(folder.c_str()));
  if (!dir) return names;
  // The name lies in storage that the next readdir may overwrite, so it is copied into the result
  // at once.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Hidden files and the client's own owner marker count too, which makes this stricter than
// has_no_user_files.
bool has_any_entry(const std::string& folder) { return !entry_names(folder).empty(); }

// Another account's binding naming the same folder, over a folder that holds
// anything at all.
bool taken_by_other_binding(const std::string& states, const Binding& binding) {
  for (const std::string& name : entry_names(states)) {
    const auto other = Binding::read_file(platform::join_path(states, name));
    if (!other || !same_path(other->local_root, binding.local_root)) continue;
    // Another directory of the same account is no rival; only a different server or e-mail is.
    if (other->server_url == binding.server_url && other->email == binding.email) continue;
    if (has_any_entry(binding.local_root)) return true;
  }
  return false;
}

// A missing marker is no objection, and neither is a foreign one over a folder without user files:
// such a folder may change hands.
bool foreign_owner_with_files(const std::optional<FolderOwner>& marker, const FolderOwner& ours,
                              const std::string& folder) {
  return marker && *marker != ours && !has_no_user_files(folder);
}

// The lock belongs to the open descriptor, not to the file's existence: it ends when the
// descriptor is closed, and a "servizio.lock" left on disk blocks nobody.
std::expected<platform::UniqueFd, ServiceError> take_lock(const std::string& state) {
  const std::string path = platform::join_path(state, kLockFile);
  // Close-on-exec, so that a program we start cannot keep the account locked;
  // non-blocking, so that a pipe in its place cannot hold the start.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  struct stat status;
  // O_NOFOLLOW makes the open fail on a link; whatever else opens but is not a regular file is
  // turned away here.
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(ServiceError(Kind::kInternal));
  }
  // A signal may interrupt the call, which is then repeated. EWOULDBLOCK means that another
  // descriptor holds the lock; other errors are internal.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(
        ServiceError(errno == EWOULDBLOCK ? Kind::kAlreadyRunning : Kind::kInternal));
  }
  return fd;
}

}  // namespace

std::string state_path(const std::string& data_dir, const Binding& binding) {
  return platform::join_path(platform::join_path(data_dir, kStatesFolder), binding.key());
}

bool state_exists(const std::string& data_dir, const Binding& binding) {
  struct stat status;
  const std::string path = platform::join_path(state_path(data_dir, binding), kBindingFile);
  // Presence is enough here, so a torn binding file still makes the folder a known one, though
  // open_state will write it again.
  if (::stat(path.c_str(), &status) == 0) return true;
  const std::string states = platform::join_path(data_dir, kStatesFolder);
  for (const std::string& name : entry_names(states)) {
    const auto earlier = Binding::read_file(platform::join_path(states, name));
    // The saved folder is normalised before the comparison, since an earlier start may have stored
    // it with, say, a slash at the end.
    if (earlier && earlier->server_url == binding.server_url && earlier->email == binding.email &&
        same_path(normalised_folder(earlier->local_root), binding.local_root)) {
      return true;
    }
  }
  return false;
}

// Whether the folder is known must be settled before the binding is written, since afterwards
// every folder would look known. Once the lock is held, the opening succeeds even if the marker
// cannot be written.
std::expected<StateDir, ServiceError> open_state(const std::string& data_dir,
                                                 const Binding& binding) {
  const std::string states = platform::join_path(data_dir, kStatesFolder);
  if (!create_dirs(states)) return std::unexpected(ServiceError(Kind::kInternal));
  restrict_dir(data_dir);
  restrict_dir(states);

  const std::string state = state_path(data_dir, binding);
  // Only a binding made now marks its folder: a known folder without the
  // marker is more likely the empty mount point of a disk not mounted.
  const bool known = state_exists(data_dir, binding);
  const std::string& folder = binding.local_root;
  const FolderOwner ours = FolderOwner::normalised(binding.server_url, binding.email);
  const std::optional<FolderOwner> marker = FolderOwner::read(folder);
  // A binding file torn by a crash counts as none and is written again, so
  // that sign-out can still find this directory.
  if (Binding::read_file(state) != binding) {
    // Ownership is checked before the directory is made, so a refused folder leaves no new state
    // behind.
    if (taken_by_other_binding(states, binding) || foreign_owner_with_files(marker, ours, folder)) {
      return std::unexpected(ServiceError(Kind::kFolderInUse));
    }
    if (!create_dirs(state)) return std::unexpected(ServiceError(Kind::kInternal));
    restrict_dir(state);
    const std::optional<std::string> text = binding.to_file_text();
    if (!text || !write_durably(state, kBindingFile, *text)) {
      return std::unexpected(ServiceError(Kind::kInternal));
    }
  } else if (foreign_owner_with_files(marker, ours, folder)) {
    return std::unexpected(ServiceError(Kind::kFolderInUse));
  }

  // The lock file lies inside the state directory, which therefore has to exist by now.
  auto lock = take_lock(state);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (marker == ours) {
    marker_paid(state);
    return StateDir(state, std::move(*lock));
  }
  // From here on the folder lacks our marker. It is written for a new binding or one still owed
  // it; a known folder that is owed nothing stays unmarked.
  if (known && !marker_owed(state, folder)) return StateDir(state, std::move(*lock));
  const auto written = ours.write(folder);
  if (written) {
    marker_paid(state);
    return StateDir(state, std::move(*lock));
  }
  logfile::warn("segno del proprietario non scritto nella cartella sincronizzata");
  // Only a lack of space is recorded as a debt and passed on in the StateDir; other failures are
  // just logged.
  const bool no_room = written.error().kind == platform::FsErrorKind::kNoSpace;
  if (no_room) owe_marker(state, folder);
  return StateDir(state, std::move(*lock), no_room);
}

void forget_account(const std::string& data_dir, std::string_view server_url,
                    std::string_view email) {
  const FolderOwner account = FolderOwner::normalised(server_url, email);
  const std::string states = platform::join_path(data_dir, kStatesFolder);
  // The names are collected before the first removal, so deleting does not disturb the listing.
  // Entries without a readable binding are kept, as their account is unknown.
  for (const std::string& name : entry_names(states)) {
    const std::string state = platform::join_path(states, name);
    const auto binding = Binding::read_file(state);
    if (!binding || binding->server_url != account.server_url || binding->email != account.email) {
      continue;
    }
    // Links inside are removed as links, never followed.
    std::error_code ignored;
    fs::remove_all(state, ignored);
  }
}

void restrict_dir(const std::string& path) { ::chmod(path.c_str(), 0700); }

void request_first_choice(const std::string& data_dir) {
  // The result can be dropped: if the folder is missing, the write below fails and is logged.
  create_dirs(data_dir);
  if (!layout::write_file(platform::join_path(data_dir, kFirstChoiceFile), kFirstChoiceText)) {
    logfile::warn("richiesta della prima scelta delle cartelle non salvata");
  }
}

}  // namespace corvessa::service::account
