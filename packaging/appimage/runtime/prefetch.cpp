/*
 * Fills the kernel's cache from worker threads that share one queue. `opened` queues a file, a
 * free worker takes it in `run`, and `store` hands it to the kernel piece by piece. `mutex_`
 * guards the queue, the set of files seen and the stop flag.
 */
#include "prefetch.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace corvessa::appimage {
namespace {

// A file of 2.5 MiB goes in three stores of 1, 1 and 0.5 MiB, and a stop is noticed between them.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

Prefetch::Prefetch(fuse_session* session, const sqfs& image) : session_(session) {
  for (Worker& worker : workers_) {
    usable_ = usable_ && sqfs_init(&worker.fs, image.fd, image.offset) == SQFS_OK;
  }
  // One failed open turns the whole prefetch off: no thread starts and `opened` does nothing.
  if (!usable_) return;
  for (Worker& worker : workers_) worker.thread = std::thread([this, &worker] { run(worker.fs); });
}

Prefetch::~Prefetch() {
  stop();
  for (Worker& worker : workers_) sqfs_destroy(&worker.fs);
}

void Prefetch::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or a worker just about to sleep could miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void Prefetch::opened(fuse_ino_t ino, const sqfs_inode& file) {
  if (!usable_) return;
  {
    std::lock_guard lock(mutex_);
    // A file opened again is not queued twice, even if its first store broke off.
    if (stopping_ || !seen_.insert(ino).second) return;
    queue_.emplace_back(ino, file);
  }
  wake_.notify_one();
}

void Prefetch::run(sqfs& fs) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const auto [ino, file] = queue_.front();
    queue_.pop_front();
    // Decompressing without the lock lets the other worker and `opened` go on.
    lock.unlock();
    const bool more = store(fs, ino, file);
    lock.lock();
    if (!more) return;
  }
}

bool Prefetch::store(sqfs& fs, fuse_ino_t ino, sqfs_inode file) {
  const auto size = static_cast<sqfs_off_t>(file.xtra.reg.file_size);
  std::vector<char> piece(static_cast<std::size_t>(std::min<sqfs_off_t>(size, kPiece)));
  for (sqfs_off_t at = 0; at < size;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    sqfs_off_t n = std::min<sqfs_off_t>(static_cast<sqfs_off_t>(piece.size()), size - at);
    // A damaged file is the server's to report, when it is read.
    if (sqfs_read_range(&fs, &file, at, &n, piece.data()) != SQFS_OK || n <= 0) return true;
    fuse_bufvec data = FUSE_BUFVEC_INIT(static_cast<std::size_t>(n));
    data.buf[0].mem = piece.data();
    const int stored = fuse_lowlevel_notify_store(session_, ino, at, &data, FUSE_BUF_NO_SPLICE);
    // The kernel has forgotten the file already: the next one.
    if (stored == -ENOENT) return true;
    if (stored != 0) return false;
    at += n;
  }
  return true;
}

}  // namespace corvessa::appimage
