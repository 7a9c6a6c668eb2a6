#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "squashfs.h"

namespace corvessa::appimage {

// Decompresses the files the programs open, whole and in the order they
// were first opened, on threads of its own, and stores them in the kernel's
// cache of the mount: a start faults in pages all over its libraries, and
// each page the kernel must ask the server for stalls the program for a
// round trip, while the image decompresses far faster than it is asked.
class Prefetch {
 public:
  // Each thread reads through an open of its own of the image that `image`
  // has open: squashfuse's caches are not safe to share between threads.
  Prefetch(fuse_session* session, const sqfs& image);
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // The regular file `file`, known to the kernel as `ino`, was opened.
  void opened(fuse_ino_t ino, const sqfs_inode& file);

  // Ends the prefetch, while the session is still open: the threads write
  // to it. Files opened after are left to be read.
  void stop();

 private:
  // Two files at once: a start opens a few large libraries first.
  static constexpr int kThreads = 2;
  struct Worker {
    sqfs fs{};
    std::thread thread;
  };

  void run(sqfs& fs);
  // False once the mount is going or the kernel takes no more.
  bool store(sqfs& fs, fuse_ino_t ino, sqfs_inode file);

  fuse_session* const session_;
  std::array<Worker, kThreads> workers_;
  bool usable_ = true;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<fuse_ino_t, sqfs_inode>> queue_;
  std::unordered_set<fuse_ino_t> seen_;
  bool stopping_ = false;
};

}  // namespace corvessa::appimage
