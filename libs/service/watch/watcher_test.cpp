/*
 * Runs a real watcher over temporary folders and checks what its handler receives for files,
 * folders, links, a failed root, a stop and an overflowed kernel queue. The watcher's thread
 * passes each result to a handler, mostly one that stores it in a Recorder, while the test's
 * thread changes the disk and blocks in `saw` until the expected event is there. That an event did
 * not come is shown by waiting for a later one or for a fixed time. Whatever a handler refers to
 * is declared before its watcher, so that the watcher is destroyed first.
 */
#include "service/watch/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/watch/signals.h"

namespace corvessa::service::watch {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempDir;

// Keeps what the watcher reports, for the test's thread to wait on.
class Recorder {
 public:
  // The function captures `this`, so the Recorder must outlive the watcher that holds it. It runs
  // on the watcher's thread and adds under the mutex the waiters test with, so no wakeup is lost
  // between a test and its wait.
  Handler handler() {
    return [this](Result result) {
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(result));
      changed_.notify_all();
    };
  }

  // Waits until an event of `kind` for `path` has come.
  bool saw(EventKind kind, const std::string& path, std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mutex_);
    // Looks through all results kept so far before it waits, so an event that came before the call
    // counts too, and one event can satisfy several calls. With `within` at 0ms it only looks at
    // what is already there.
    return changed_.wait_for(lock, within, [&] { return has(kind, path); });
  }
  bool saw_error(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] {
      return std::ranges::any_of(results_, [](const Result& r) { return !r.has_value(); });
    });
  }
  // Counts errors along with events, so an exact number also rules out an unexpected failure.
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  // The caller must hold `mutex_`. A failed result has no event and never matches; the path may
  // stand anywhere in the event's list.
  bool has(EventKind kind, const std::string& path) const {
    return std::ranges::any_of(results_, [&](const Result& r) {
      return r && r->kind == kind &&
             std::ranges::find(r->paths, std::filesystem::path(path)) != r->paths.end();
    });
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
};

// Gives null only when the watcher cannot be made. A failed `watch` marks the test as failed but
// still hands the watcher back.
std::unique_ptr<Watcher> watching(const std::string& root, Handler handler) {
  auto watcher = Watcher::create(std::move(handler));
  EXPECT_TRUE(watcher);
  if (!watcher) return nullptr;
  EXPECT_TRUE((*watcher)->watch(root));
  return std::move(*watcher);
}

TEST(WatcherTest, ChangesInNestedFoldersAreReportedWithTheirPaths) {
  TempDir root;
  root.mkdir("a");
  root.mkdir("a/b");
  Recorder seen;
  auto watcher = watching(root.path(), seen.handler());
  // The root, "a" and "a/b".
  EXPECT_EQ(watcher->watch_count(), 3u);

  root.write("a/b/nuovo.txt", "uno");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("a/b/nuovo.txt")));
  EXPECT_TRUE(seen.saw(EventKind::kModify, root.at("a/b/nuovo.txt")));
  ASSERT_EQ(::unlink(root.at("a/b/nuovo.txt").c_str()), 0);
  EXPECT_TRUE(seen.saw(EventKind::kRemove, root.at("a/b/nuovo.txt")));
  // A move inside the tree is expected as two separate events, a removal at the old path and a
  // creation at the new one.
  ASSERT_EQ(::rename(root.at("a/b").c_str(), root.at("b2").c_str()), 0);
  EXPECT_TRUE(seen.saw(EventKind::kRemove, root.at("a/b")));
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("b2")));
  // The moved folder reports under its new path only.
  root.write("b2/dopo.txt", "x");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("b2/dopo.txt")));
}

TEST(WatcherTest, ANewFolderIsWatchedAndWhatWasAlreadyInItIsReported) {
  TempDir root;
  Recorder seen;
  auto watcher = watching(root.path(), seen.handler());
  // Made in one go, faster than the watcher can add its watches.
  std::filesystem::create_directories(root.at("n/m/k"));
  root.write("n/m/k/primo.txt", "1");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("n/m/k/primo.txt")));
  // A folder is watched before it is listed, so once the first file is reported the watch on "k"
  // exists. This second file therefore tests that watch and not the listing.
  root.write("n/m/k/secondo.txt", "2");
  EXPECT_TRUE(seen.saw(EventKind::kModify, root.at("n/m/k/secondo.txt")));
  // The root, "n", "n/m" and "n/m/k".
  EXPECT_EQ(watcher->watch_count(), 4u);
}

TEST(WatcherTest, LinksAreEntriesOfTheirFolderAndNeverFollowed) {
  TempDir root;
  TempDir outside;
  root.mkdir("a");
  outside.mkdir("sotto");
  // The first two links lead back to the root, one by its full path and one relative to "a", so
  // following either would go round in a circle. The third leads out of the tree.
  ASSERT_EQ(::symlink(root.path().c_str(), root.at("a/giro").c_str()), 0);
  ASSERT_EQ(::symlink("..", root.at("a/su").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), root.at("fuori").c_str()), 0);
  Recorder seen;
  auto watcher = watching(root.path(), seen.handler());
  // The root and "a": nothing the links lead to.
  EXPECT_EQ(watcher->watch_count(), 2u);

  // A link made later is a new entry, not a new folder to watch.
  ASSERT_EQ(::symlink(outside.at("sotto").c_str(), root.at("a/link").c_str()), 0);
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("a/link")));
  EXPECT_EQ(watcher->watch_count(), 2u);
  outside.write("lontano.txt", "x");
  outside.write("sotto/f.txt", "x");
  // Reported in order: once this one is in, the far ones would have been too.
  root.write("a/vicino.txt", "x");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("a/vicino.txt")));
  EXPECT_FALSE(seen.saw(EventKind::kCreate, root.at("fuori/lontano.txt"), 0ms));
  EXPECT_FALSE(seen.saw(EventKind::kCreate, root.at("a/link/f.txt"), 0ms));
  // Unlinking removes the link and not the folder it leads to, so the removal belongs to the
  // root's own entries.
  ASSERT_EQ(::unlink(root.at("fuori").c_str()), 0);
  EXPECT_TRUE(seen.saw(EventKind::kRemove, root.at("fuori")));
}

TEST(WatcherTest, ARootGivenThroughALinkIsWatched) {
  TempDir real;
  TempDir elsewhere;
  real.mkdir("a");
  ASSERT_EQ(::symlink(real.path().c_str(), elsewhere.at("radice").c_str()), 0);
  Recorder seen;
  auto watcher = watching(elsewhere.at("radice"), seen.handler());
  EXPECT_EQ(watcher->watch_count(), 2u);
  real.write("a/f.txt", "x");
  // Events carry the root's path as it was given, through the link, and not the path it resolves
  // to.
  EXPECT_TRUE(seen.saw(EventKind::kCreate, elsewhere.at("radice/a/f.txt")));
}

TEST(WatcherTest, AccessTimeOnlyChangesAndReadsAreNoModifications) {
  TempDir root;
  root.write("letto.txt", "x");
  // Set before the watcher starts, so this change is not among its events; old, so that setting
  // the access time to now below really changes it.
  const timespec old_times[2] = {{.tv_sec = 1000, .tv_nsec = 0}, {.tv_sec = 1000, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root.at("letto.txt").c_str(), old_times, 0), 0);
  Recorder seen;
  auto watcher = watching(root.path(), seen.handler());
  // UTIME_OMIT leaves the modification time alone, so only the access time moves.
  const timespec access_now[2] = {{.tv_nsec = UTIME_NOW}, {.tv_nsec = UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root.at("letto.txt").c_str(), access_now, 0), 0);
  const auto data = ::open(root.at("letto.txt").c_str(), O_RDONLY);
  char byte;
  ASSERT_EQ(::read(data, &byte, 1), 1);
  ::close(data);
  ASSERT_EQ(::chmod(root.at("letto.txt").c_str(), 0600), 0);
  EXPECT_TRUE(seen.saw(EventKind::kModify, root.at("letto.txt")));
  // The change of mode came after the access and the read, and alone.
  EXPECT_EQ(seen.count(), 1u);
}

TEST(WatcherTest, ThroughTheHandlerStagingIsIgnoredAndOtherChangesSignal) {
  TempDir root;
  root.mkdir(".~sync-staging");
  auto [tx, rx] = make_channel<Msg>();
  auto watcher = watching(root.path(), forwarding_to(tx));
  root.write(".~sync-staging/scarico.part", "parziale");
  // The channel gets no later event that could prove the absence, so 300 ms of silence stand for
  // "ignored".
  EXPECT_EQ(rx.recv_for(300ms).error(), RecvError::kEmpty);
  root.write("vero.txt", "x");
  auto message = rx.recv_for(5s);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->get_if<Msg::LocalChange>());
}

TEST(WatcherTest, WatchingAMissingRootFailsAndKeepsTheWatcher) {
  TempDir root;
  Recorder seen;
  auto watcher = Watcher::create(seen.handler());
  ASSERT_TRUE(watcher);
  const auto watched = (*watcher)->watch(root.at("manca"));
  ASSERT_FALSE(watched);
  // The error keeps the errno of the root, and a missing folder must not pass for the watch limit.
  EXPECT_EQ(watched.error().error_number, ENOENT);
  EXPECT_FALSE(watched.error().is_limit());
  EXPECT_TRUE((*watcher)->watch(root.path()));
  root.write("f", "x");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("f")));
}

TEST(WatcherTest, StopJoinsAndNothingIsReportedAfterwards) {
  TempDir root;
  Recorder seen;
  auto watcher = watching(root.path(), seen.handler());
  watcher->stop();
  const std::size_t before = seen.count();
  root.write("tardi.txt", "x");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen.count(), before);
  // This call and then the destructor find the thread already joined. Joining a std::thread twice
  // throws, so both have to allow for it.
  watcher->stop();
  watcher.reset();
}

// A handler held up while the kernel's queue fills beyond its limit.
TEST(WatcherTest, AnOverflowedQueueStillSignalsAndKeepsWatching) {
  // The value stays as the fallback when the file cannot be opened.
  int queue_limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  if (queue_limit > 200'000) GTEST_SKIP() << "queue too long to overflow here";
  TempDir root;
  root.mkdir("d");
  std::mutex gate;
  std::unique_lock held(gate);
  auto [tx, rx] = make_channel<Msg>();
  const Handler forwarding = forwarding_to(tx);
  Recorder seen;
  const Handler recording = seen.handler();
  auto watcher = watching(root.path(), [&](Result result) {
    // Both handlers run before the wait on `gate`, so the test can see the first event while the
    // thread is still held.
    forwarding(result);
    recording(result);
    std::lock_guard wait(gate);
  });
  // The first event holds the thread in the handler; the rest queue up.
  root.write("primo", "x");
  ASSERT_TRUE(seen.saw(EventKind::kCreate, root.at("primo")));
  // The loop below makes one write more than the limit, 16385 for a limit of 16384, while nothing
  // is read from the queue.
  const int a = ::open(root.at("d/a").c_str(), O_WRONLY | O_CREAT, 0600);
  const int b = ::open(root.at("d/b").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Alternating, so that the kernel cannot merge them.
  for (int i = 0; i <= queue_limit; ++i) ASSERT_EQ(::write(i % 2 == 0 ? a : b, "x", 1), 1);
  ::close(a);
  ::close(b);
  held.unlock();
  // The kernel puts the overflow mark behind the events already queued, so the whole queue is
  // handled first; hence the longer wait.
  EXPECT_TRUE(seen.saw(EventKind::kRescan, root.path(), 20s));
  // Takes out the signals sent so far, so that they do not satisfy the `recv_for` below.
  while (rx.try_recv()) {
  }
  // Watches are whole again after the rescan.
  EXPECT_EQ(watcher->watch_count(), 2u);
  root.write("d/dopo", "x");
  EXPECT_TRUE(seen.saw(EventKind::kCreate, root.at("d/dopo")));
  auto message = rx.recv_for(5s);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->get_if<Msg::LocalChange>());
}

}  // namespace
}  // namespace corvessa::service::watch
