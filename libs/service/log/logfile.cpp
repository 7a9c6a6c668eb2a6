#include "service/log/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "base/time_text.h"
#include "http/routing.h"

namespace corvessa::service::logfile {
namespace {

struct ActiveLog {
  std::mutex mutex;
  std::optional<std::string> path;
};

// Never destroyed: threads may still log while static objects are torn down
// at exit.
ActiveLog& active_log() {
  static ActiveLog* const log = new ActiveLog;
  return *log;
}

std::string generation(const std::string& path, int n) { return path + "." + std::to_string(n); }

// Each step is tried even when an earlier one failed (a missing generation).
void rotate(const std::string& path) {
  for (int n = kGenerations - 1; n >= 1; --n) {
    std::rename(generation(path, n).c_str(), generation(path, n + 1).c_str());
  }
  std::rename(path.c_str(), generation(path, 1).c_str());
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::expected<void, std::error_code> init(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error);
  ::chmod(folder.c_str(), 0700);
  {
    ActiveLog& log = active_log();
    std::lock_guard lock(log.mutex);
    log.path = (folder / kFileName).string();
  }
  http::set_logger([](const std::string& message) { info(message); });
  return {};
}

std::int64_t line_time_ms(timespec now) {
  if (now.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 +
         static_cast<std::int64_t>(now.tv_nsec) / 1'000'000;
}

std::string format_line(std::int64_t unix_ms, std::string_view level, std::string_view message) {
  std::string line;
  // The time takes 24 characters up to the year 9999.
  line.reserve(32 + level.size() + message.size());
  base::append_rfc3339_utc_millis(line, unix_ms);
  line.push_back(' ');
  line.append(level);
  line.push_back(' ');
  for (const char c : message) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  line.push_back('\n');
  return line;
}

void write(std::string_view level, std::string_view message) {
  ActiveLog& log = active_log();
  // Held from the path test to the close, so that lines never interleave, a
  // rotation never meets a writer and times never run backwards.
  std::lock_guard lock(log.mutex);
  if (!log.path) return;
  const std::string& path = *log.path;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 &&
      static_cast<std::uintmax_t>(status.st_size) >= kRotateAt) {
    rotate(path);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string line = format_line(line_time_ms(now), level, message);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

void info(std::string_view message) { write(kInfo, message); }

void warn(std::string_view message) { write(kWarn, message); }

std::optional<std::filesystem::path> current() {
  ActiveLog& log = active_log();
  std::lock_guard lock(log.mutex);
  if (!log.path) return std::nullopt;
  return std::filesystem::path(*log.path);
}

}  // namespace corvessa::service::logfile
