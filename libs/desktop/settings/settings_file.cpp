#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "base/random.h"
#include "desktop/settings/settings.h"
#include "platform/unique_fd.h"
#include "service/account/durable_file.h"
#include "service/account/state_dir.h"
#include "service/layout/own_files.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::settings {
namespace {

using platform::FsError;
using platform::FsErrorKind;

// Writers on different threads would otherwise each load the same file and
// the last save would drop the others' changes.
std::mutex& writer_lock() {
  static std::mutex lock;
  return lock;
}

// The file's bytes, none when it does not exist. Anything but a regular file
// of a few MiB (a link, a pipe, a device) is unreadable: another process may
// have put it there, and it must neither hold the reader nor fill its memory.
std::expected<std::optional<std::string>, FsError> read_bytes(const std::filesystem::path& file) {
  return service::layout::read_regular_file(file.string());
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file the save would replace although it cannot be read is the user's only
// copy of the old settings: it moves aside so that it can still be mended.
std::expected<void, FsError> keep_unreadable_aside(const std::filesystem::path& file) {
  const auto bytes = read_bytes(file);
  if (bytes && (!*bytes || Settings::from_file_text(**bytes))) return {};
  std::filesystem::path aside = file;
  aside += fmt::format("{}{}", kUnreadableSuffix, now_ms());
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(platform::map_io(errno, file.string()));
  }
  service::logfile::warn(fmt::format("file delle impostazioni illeggibile, conservato come {}",
                                     aside.filename().string()));
  return {};
}

std::expected<void, FsError> save_unlocked(const Paths& paths, const Settings& settings) {
  const auto file = path(paths);
  if (!file) return std::unexpected(FsError{std::string(kNoConfigDir), FsErrorKind::kOther});
  const std::string dir = file->parent_path().string();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(platform::map_io(error.value(), dir));
  service::account::restrict_dir(dir);
  const auto text = settings.to_file_text();
  if (!text) {
    return std::unexpected(
        FsError{"percorso della cartella sincronizzata non UTF-8", FsErrorKind::kOther});
  }
  if (auto kept = keep_unreadable_aside(*file); !kept) return kept;
  return service::account::write_durably(dir, kFileName, *text);
}

}  // namespace

std::optional<std::filesystem::path> path(const Paths& paths) {
  auto dir = paths.config_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

Settings load(const Paths& paths) {
  const auto file = path(paths);
  if (!file) return {};
  const auto bytes = read_bytes(*file);
  if (!bytes || !*bytes) return {};
  return Settings::from_file_text(**bytes).value_or(Settings{});
}

std::expected<void, FsError> save(const Paths& paths, const Settings& settings) {
  std::lock_guard hold(writer_lock());
  return save_unlocked(paths, settings);
}

std::expected<Settings, FsError> update(const Paths& paths,
                                        const std::function<void(Settings&)>& change) {
  std::lock_guard hold(writer_lock());
  Settings settings = load(paths);
  change(settings);
  if (auto saved = save_unlocked(paths, settings); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return settings;
}

std::string device_id(const Paths& paths) {
  // Under the lock, two first calls cannot each store an identifier of their own.
  std::lock_guard hold(writer_lock());
  Settings settings = load(paths);
  if (settings.device_id) return *settings.device_id;
  // One made earlier that could not be stored: the server must keep seeing
  // one device while the file cannot be written.
  static std::map<std::string, std::string> unsaved;
  const std::string key = path(paths).value_or("").string();
  const auto kept = unsaved.find(key);
  settings.device_id = kept != unsaved.end() ? kept->second : base::uuid_v4();
  if (save_unlocked(paths, settings)) {
    unsaved.erase(key);
  } else {
    unsaved[key] = *settings.device_id;
  }
  return *settings.device_id;
}

}  // namespace corvessa::desktop::settings
