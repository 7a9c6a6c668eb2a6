/*
 * Keeps an unsent wipe confirmation across restarts in two places: a JSON file in the data
 * directory and an access token in the keyring. Saving stores the token first and writes the file
 * second, so a refused token leaves no new file. Loading reads the file alone, and a separate call
 * fetches the token. The keyring calls share one time limit, and file writes go through one
 * routine that replaces the file by rename.
 */
#include "service/wipe/pending.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/join_path.h"
#include "platform/unique_fd.h"
#include "protocol/content_hash.h"
#include "service/call_within.h"
#include "service/layout/file_io.h"

namespace corvessa::service::wipe {
namespace {

using protocol::Secret;

std::string file_path(const std::string& data_dir) {
  return platform::join_path(data_dir, kPendingFile);
}

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The compact form without the token, keys in field order.
std::string file_text(const Pending& pending) {
  base::json::Value value = base::json::to_value(pending);
  base::json::Object& members = *value.as_object();
  std::erase_if(members, [](const base::json::Member& m) { return m.first == "access_token"; });
  return base::json::write_compact(value);
}

// Loops because write may take only part of the bytes: if 100 of 300 are taken, the view shrinks
// to the last 200 and the next call starts there. A call interrupted by a signal is repeated.
std::expected<void, std::string> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> write_file(const std::string& data_dir, const Pending& pending) {
  const std::string path = file_path(data_dir);
  // A leftover from an interrupted write would make the O_EXCL open below fail, so it goes first;
  // a missing one is no error.
  const std::string temporary = path + ".tmp";
  (void)::unlink(temporary.c_str());
  platform::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(system_text(errno));
  // Whatever the umask, the file is the user's alone.
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(system_text(errno));
  if (auto written = write_fully(fd.get(), file_text(pending)); !written) return written;
  // The data is flushed and the descriptor closed before the rename, so a write error reported
  // late still leaves the file under the final name untouched.
  if (::fsync(fd.get()) != 0) return std::unexpected(system_text(errno));
  if (::close(fd.release()) != 0) return std::unexpected(system_text(errno));
  // Both names share a folder, so rename swaps the file in one step and a reader sees the old or
  // the new text, never a part.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, since the unlink may overwrite errno.
    const int error = errno;
    (void)::unlink(temporary.c_str());
    return std::unexpected(system_text(error));
  }
  return {};
}

// A keyring call that gives up after `kKeyringWait`.
template <class T>
std::expected<T, std::string> bounded(std::optional<std::expected<T, std::string>> answer) {
  // The outer optional is empty on a timeout, the inner expected carries the keyring's own error;
  // callers get both as plain text.
  if (!answer) return std::unexpected(std::string(signin::kKeyringWaiting));
  return std::move(*answer);
}

}  // namespace

std::string fingerprint(const Secret& refresh_token) {
  const std::string& text = refresh_token.expose();
  return protocol::ContentHash::of(
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
      .text();
}

std::optional<Pending> Pending::make(const protocol::StoredCredentials& credentials,
                                     protocol::WipeDoneReport report, std::uint64_t now_s) {
  if (!credentials.access_token) return std::nullopt;
  return Pending{.server_url = credentials.server_url,
                 .device_id = credentials.device_id,
                 .access_token = credentials.access_token,
                 .refresh_fingerprint = fingerprint(credentials.refresh_token),
                 .report = report,
                 .created = now_s};
}

protocol::StoredCredentials Pending::credentials() const {
  return {.server_url = server_url,
          .account_email = "",
          .device_id = device_id,
          .refresh_token = Secret(),
          .access_token = access_token};
}

std::expected<void, std::string> save_pending(const std::string& data_dir,
                                              const std::string& app_id, const Pending& pending,
                                              const Keyring& keyring) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return std::unexpected(error.message());
  if (!pending.access_token) return std::unexpected(std::string("nessun token da salvare"));

  // The lambda owns copies of all it uses and refers to nothing on this stack, so it does not
  // depend on the caller still waiting.
  auto stored =
      bounded(call_within(kKeyringWait, [keyring, app_id, token = pending.access_token->expose()] {
        return keyring->set(app_id, std::string(kPendingAccount), token);
      }));
  if (!stored) return stored;
  if (auto written = write_file(data_dir, pending); !written) {
    (void)call_within(kKeyringWait, [keyring, app_id] {
      return keyring->remove(app_id, std::string(kPendingAccount));
    });
    return written;
  }
  return {};
}

// A token in `pending` is left out of the file and not stored anywhere.
std::expected<void, std::string> rewrite_pending(const std::string& data_dir,
                                                 const Pending& pending) {
  return write_file(data_dir, pending);
}

std::optional<Pending> load_pending(const std::string& data_dir) {
  auto bytes = layout::read_file(file_path(data_dir));
  if (!bytes || !*bytes) return std::nullopt;
  auto pending = base::json::read_text<Pending>(**bytes);
  if (!pending) return std::nullopt;
  return std::move(*pending);
}

std::optional<Pending> load_migrating(const std::string& data_dir, const std::string& app_id,
                                      const Keyring& keyring) {
  std::optional<Pending> pending = load_pending(data_dir);
  // Rewritten without the token once the keyring holds it; the token stays
  // in hand for this sending either way.
  if (pending && pending->access_token) (void)save_pending(data_dir, app_id, *pending, keyring);
  return pending;
}

std::expected<std::optional<Secret>, std::string> pending_token(const std::string& app_id,
                                                                const Keyring& keyring) {
  auto secret = bounded(call_within(kKeyringWait, [keyring, app_id] {
    return keyring->get(app_id, std::string(kPendingAccount));
  }));
  if (!secret) return std::unexpected(std::move(secret.error()));
  // A successful answer with nothing in it, so callers can tell a missing token from a keyring
  // that failed.
  if (!*secret) return std::nullopt;
  return Secret(std::move(**secret));
}

// The file goes first: an interruption in between leaves a keyring entry without a file, not a
// file whose token is gone.
void remove_pending(const std::string& data_dir, const std::string& app_id,
                    const Keyring& keyring) {
  (void)::unlink(file_path(data_dir).c_str());
  (void)call_within(kKeyringWait, [keyring, app_id] {
    return keyring->remove(app_id, std::string(kPendingAccount));
  });
}

// Tests presence only, so a file that load_pending cannot parse still counts; lstat looks at the
// entry itself, not at a link's target.
bool wipe_pending(const std::string& data_dir) {
  struct stat status;
  return ::lstat(file_path(data_dir).c_str(), &status) == 0;
}

// The access token takes no part, so credentials with a different or missing one still match.
bool wipe_pending_for(const std::string& data_dir, const protocol::StoredCredentials& credentials) {
  const std::optional<Pending> pending = load_pending(data_dir);
  return pending && pending->server_url == credentials.server_url &&
         pending->refresh_fingerprint == fingerprint(credentials.refresh_token);
}

}  // namespace corvessa::service::wipe
