#include "desktop/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/update/verify_manifest.h"
#include "http/public_fetch.h"
#include "platform/unique_fd.h"

namespace corvessa::desktop::update {
namespace {

constexpr mode_t kExecutable = 0755;

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool signed_for(std::string_view signature, std::string_view version) {
  const auto named = signed_version(signature);
  const auto wanted = parse_version(version);
  if (!named || !wanted) return false;
  const auto found = parse_version(*named);
  return found && *found == *wanted;
}

// A file of its own beside the target, removed unless kept.
class NewFile {
 public:
  explicit NewFile(const std::filesystem::path& target)
      : path_(target.parent_path() / ("." + target.filename().string() + ".nuovo-XXXXXX")) {
    fd_ = platform::UniqueFd(::mkostemp(path_.data(), O_CLOEXEC));
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (!kept_ && fd_.valid()) ::unlink(path_.c_str());
  }

  bool created() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool kept_ = false;
};

}  // namespace

std::expected<void, std::string> install(const PreparedUpdate& update) {
  auto body = http::fetch_public(update.url, update.options, kPackageLimit);
  if (!body) return std::unexpected(protocol::to_string(body.error()));
  if (!*body) return std::unexpected("pacchetto non trovato");

  NewFile file(update.target);
  if (!file.created()) return std::unexpected(os_error("creazione del file nuovo"));
  if (!write_all(file.fd(), **body) || ::fsync(file.fd()) != 0) {
    return std::unexpected(os_error("scrittura del file nuovo"));
  }
  body->reset();
  // What is checked is what lies on disk, read back.
  if (auto verified = update.key.verify_file(file.path(), update.signature); !verified) {
    return std::unexpected(std::string(text(verified.error())));
  }
  if (!signed_for(update.signature, update.version)) {
    return std::unexpected("firma senza la versione " + update.version);
  }
  if (::fchmod(file.fd(), kExecutable) != 0) return std::unexpected(os_error("permessi"));
  if (::rename(file.path().c_str(), update.target.c_str()) != 0) {
    return std::unexpected(os_error("sostituzione del pacchetto"));
  }
  file.keep();
  platform::UniqueFd folder(
      ::open(update.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace corvessa::desktop::update
