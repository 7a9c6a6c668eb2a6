#include "service/watch/watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "service/watch/event_kind.h"
#include "service/watch/tree_walk.h"

namespace corvessa::service::watch {
namespace {

using platform::UniqueFd;

// Room for at least a few hundred events per read.
constexpr std::size_t kReadBuffer = 64 * 1024;

}  // namespace

std::expected<std::unique_ptr<Watcher>, WatchError> Watcher::create(Handler handler) {
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return std::unexpected(WatchError{.error_number = errno});
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) return std::unexpected(WatchError{.error_number = errno});
  std::unique_ptr<Watcher> watcher(
      new Watcher(std::move(inotify), std::move(wake), std::move(handler)));
  try {
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return std::unexpected(WatchError{.error_number = error.code().value()});
  }
  return watcher;
}

Watcher::Watcher(UniqueFd inotify, UniqueFd wake, Handler handler)
    : inotify_(std::move(inotify)), wake_(std::move(wake)), handler_(std::move(handler)) {}

Watcher::~Watcher() { stop(); }

void Watcher::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // One write cannot fill the counter, so only an interruption fails it.
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

std::expected<void, WatchError> Watcher::watch(const std::filesystem::path& root) {
  std::string path = root.lexically_normal().string();
  // Event paths are built as folder + "/" + name.
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  std::lock_guard lock(mutex_);
  roots_.push_back(path);
  if (auto error = watch_tree(inotify_.get(), path, Start::kRoot, table_, nullptr)) {
    return std::unexpected(std::move(*error));
  }
  return {};
}

std::size_t Watcher::watch_count() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

void Watcher::run() {
  // Named so that a look at the process tells the watcher apart.
  ::pthread_setname_np(::pthread_self(), "osservatore");
  std::array<pollfd, 2> fds = {pollfd{.fd = inotify_.get(), .events = POLLIN},
                               pollfd{.fd = wake_.get(), .events = POLLIN}};
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // The handler runs without the lock, so that `watch` never waits on it.
    for (Result& result : drain()) handler_(std::move(result));
  }
}

std::vector<Result> Watcher::drain() {
  alignas(struct inotify_event) std::array<char, kReadBuffer> buffer;
  std::vector<Result> out;
  std::lock_guard lock(mutex_);
  while (true) {
    const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      struct inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      // The name is padded with NULs to `len` bytes.
      const char* name = buffer.data() + at + sizeof event;
      handle(event.wd, event.mask, std::string_view(name, ::strnlen(name, event.len)), out);
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return out;
}

void Watcher::handle(int wd, std::uint32_t mask, std::string_view name, std::vector<Result>& out) {
  if ((mask & IN_Q_OVERFLOW) != 0) {
    out.push_back(Event{.kind = EventKind::kRescan,
                        .paths = std::vector<std::filesystem::path>(roots_.begin(), roots_.end())});
    rewatch_roots(out);
    return;
  }
  if ((mask & IN_IGNORED) != 0) {
    table_.erase(wd);
    return;
  }
  const std::string* folder = table_.path_of(wd);
  // Late events of a watch already given up.
  if (folder == nullptr) return;
  const bool entry = !name.empty();
  std::string path = entry ? *folder + "/" + std::string(name) : *folder;
  const auto kind = kind_of(mask);
  if (!kind) return;
  out.push_back(Event{.kind = *kind, .paths = {path}});
  if (!entry) return;
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    watch_new_folder(path, out);
  } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    // A folder moved out of the tree would go on reporting under a path
    // that no longer leads to it.
    forget_subtree(path);
  }
}

void Watcher::watch_new_folder(const std::string& path, std::vector<Result>& out) {
  const auto error =
      watch_tree(inotify_.get(), path, Start::kEntry, table_, [&](const std::string& found) {
        out.push_back(Event{.kind = EventKind::kCreate, .paths = {found}});
      });
  // Anything else means it is no folder, or no longer there.
  if (error && error->is_limit()) out.push_back(std::unexpected(*error));
}

void Watcher::forget_subtree(const std::string& path) {
  for (const int wd : table_.erase_subtree(path)) ::inotify_rm_watch(inotify_.get(), wd);
}

void Watcher::rewatch_roots(std::vector<Result>& out) {
  WatchTable fresh;
  std::optional<WatchError> limit;
  for (const std::string& root : roots_) {
    auto error = watch_tree(inotify_.get(), root, Start::kRoot, fresh, nullptr);
    if (error && error->is_limit()) {
      limit = std::move(error);
      break;
    }
  }
  if (limit) {
    // The walk stopped early: keep every older watch rather than drop
    // folders it never reached.
    table_.absorb(std::move(fresh));
    out.push_back(std::unexpected(std::move(*limit)));
    return;
  }
  for (const int wd : table_.descriptors()) {
    if (!fresh.contains(wd)) ::inotify_rm_watch(inotify_.get(), wd);
  }
  table_ = std::move(fresh);
}

}  // namespace corvessa::service::watch
