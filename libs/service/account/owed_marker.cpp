#include "service/account/owed_marker.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/join_path.h"
#include "service/account/durable_file.h"
#include "service/layout/file_io.h"
#include "service/log/logfile.h"

namespace corvessa::service::account {
namespace {

// The folder's device and inode: the same path on another disk differs.
std::optional<std::string> identity(const std::string& folder) {
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return fmt::format("{} {}\n", static_cast<unsigned long long>(status.st_dev),
                     static_cast<unsigned long long>(status.st_ino));
}

}  // namespace

void owe_marker(const std::string& state_dir, const std::string& folder) {
  const std::optional<std::string> id = identity(folder);
  if (!id || !write_durably(state_dir, kOwedMarkerFile, *id)) {
    logfile::warn("segno del proprietario da scrivere non ricordato per il prossimo avvio");
  }
}

bool marker_owed(const std::string& state_dir, const std::string& folder) {
  const auto bytes = layout::read_file(platform::join_path(state_dir, kOwedMarkerFile));
  if (!bytes || !*bytes) return false;
  const std::optional<std::string> id = identity(folder);
  return id && *id == **bytes;
}

void marker_paid(const std::string& state_dir) {
  ::unlink(platform::join_path(state_dir, kOwedMarkerFile).c_str());
}

}  // namespace corvessa::service::account
