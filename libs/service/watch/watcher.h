#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "service/watch/event.h"
#include "service/watch/watch_error.h"
#include "service/watch/watch_table.h"

namespace corvessa::service::watch {

using Result = std::expected<Event, WatchError>;
// Called on the watcher's thread, one result at a time.
using Handler = std::function<void(Result)>;

// A recursive inotify watcher: one watch per real folder below the roots; a
// link is reported as an entry of its folder and never followed. A folder
// that appears is watched and then listed, so that what was created in it
// before its watch existed is reported too. One thread waits on `poll` and
// calls the handler; stopping wakes it through an eventfd and joins it.
class Watcher {
 public:
  // Fails when inotify or the eventfd cannot be had (EMFILE counts as the
  // limit) or the thread cannot start.
  static std::expected<std::unique_ptr<Watcher>, WatchError> create(Handler handler);

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  // Watches `root` and every folder below it. Folders below it that cannot
  // be watched are skipped; gives the watch limit, or a failure on `root`
  // itself. What was watched stays watched in either case.
  std::expected<void, WatchError> watch(const std::filesystem::path& root);

  // Ends and joins the thread; the handler is not called afterwards.
  void stop();

  // Folders watched now.
  std::size_t watch_count() const;

 private:
  Watcher(platform::UniqueFd inotify, platform::UniqueFd wake, Handler handler);

  void run();
  // Reads what the kernel has queued and gives the results for the handler.
  std::vector<Result> drain();
  void handle(int wd, std::uint32_t mask, std::string_view name, std::vector<Result>& out);
  void watch_new_folder(const std::string& path, std::vector<Result>& out);
  void forget_subtree(const std::string& path);
  // After lost events: watches every folder now below the roots afresh and
  // drops watches of folders no longer there.
  void rewatch_roots(std::vector<Result>& out);

  const platform::UniqueFd inotify_;
  const platform::UniqueFd wake_;
  const Handler handler_;
  mutable std::mutex mutex_;
  WatchTable table_;
  std::vector<std::string> roots_;
  std::thread thread_;
};

}  // namespace corvessa::service::watch
