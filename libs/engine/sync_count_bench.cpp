/*
 * Stands in for the C library's fsync and fdatasync, so that a call bound to these two definitions
 * is tallied under its file's name before the real function, found with dlsym, runs. The sum by
 * prefix reads the same tally under the same mutex.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/sync_count.h"

namespace {

std::mutex g_mutex;
// By file name, without its folder.
std::map<std::string, std::int64_t, std::less<>> g_syncs;

void count(int fd) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  // A descriptor that cannot be read, such as a closed one, is not counted; the sync still goes
  // on.
  if (length <= 0) return;
  const std::string_view path(target.data(), static_cast<std::size_t>(length));
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  std::lock_guard lock(g_mutex);
  ++g_syncs[std::string(name)];
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  count(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  count(fd);
  return real(fd);
}

namespace corvessa::engine::sync_count {

std::int64_t of_files_named(std::string_view prefix) {
  std::lock_guard lock(g_mutex);
  std::int64_t total = 0;
  for (const auto& [name, syncs] : g_syncs) {
    if (name.starts_with(prefix)) total += syncs;
  }
  return total;
}

}  // namespace corvessa::engine::sync_count
