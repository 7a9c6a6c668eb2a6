/*
 * Replaces the installed package in a fixed order: stream into a new file, flush it, check the
 * signature and the signed version, set the mode, rename. Every return before the rename leaves
 * the target as it was.
 */
#include "desktop/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/update/blake2b.h"
#include "desktop/update/verify_manifest.h"
#include "http/public_fetch.h"
#include "platform/new_file.h"
#include "platform/unique_fd.h"

namespace corvessa::desktop::update {
namespace {

constexpr mode_t kExecutable = 0755;

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Ties the signature to the version offered: a package validly signed as 1.7.2 is refused when
// 1.8.0 was promised. A version that is missing or does not parse counts as no match.
bool signed_for(std::string_view signature, std::string_view version) {
  const auto named = signed_version(signature);
  const auto wanted = parse_version(version);
  if (!named || !wanted) return false;
  const auto found = parse_version(*named);
  return found && *found == *wanted;
}

}  // namespace

std::expected<void, std::string> install(const PreparedUpdate& update, std::size_t limit) {
  platform::NewFile file(update.target);
  if (!file.created()) return std::unexpected(os_error("creazione del file nuovo"));
  http::ClientOptions options = update.options;
  options.timeout = kPackageTime;
  // Written and hashed as it arrives: a package is never held whole.
  Blake2b512 hash;
  int write_error = 0;
  const auto fetched =
      http::fetch_public_to(update.url, options, limit, [&](std::string_view piece) {
        if (!file.write(piece)) {
          // Kept: the transfer's own calls may set errno before we report.
          write_error = errno != 0 ? errno : EIO;
          return false;
        }
        // Hashed only after a successful write, so the digest covers the bytes that went into the
        // file.
        hash.update(piece);
        return true;
      });
  // Looked at before `fetched`, since stopping the transfer makes it fail too and would hide the
  // disk error behind a network one.
  if (write_error != 0) {
    errno = write_error;
    return std::unexpected(os_error("scrittura del file nuovo"));
  }
  if (!fetched) return std::unexpected(protocol::to_string(fetched.error()));
  // The transfer itself worked, but the server has no such package.
  if (!*fetched) return std::unexpected("pacchetto non trovato");
  // Flushed before the rename, or a crash could leave the target's name on a file whose data never
  // reached the disk.
  if (::fsync(file.fd()) != 0) return std::unexpected(os_error("scrittura del file nuovo"));
  if (auto verified = update.key.verify_digest(hash.finish(), update.signature); !verified) {
    return std::unexpected(std::string(text(verified.error())));
  }
  if (!signed_for(update.signature, update.version)) {
    return std::unexpected("firma senza la versione " + update.version);
  }
  if (::fchmod(file.fd(), kExecutable) != 0) return std::unexpected(os_error("permessi"));
  if (!file.replace_target()) {
    return std::unexpected(os_error("sostituzione del pacchetto"));
  }
  // The rename is an entry in the folder and lasts through a crash only once the folder is
  // flushed. A failure here is ignored, because the new package is already in place.
  platform::UniqueFd folder(
      ::open(update.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace corvessa::desktop::update
