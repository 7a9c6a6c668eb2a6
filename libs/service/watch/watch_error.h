#pragma once

#include <filesystem>

namespace corvessa::service::watch {

struct WatchError {
  enum class Kind {
    // Every inotify watch of the user is in use.
    kTooManyWatches,
    kSystem,
  };

  Kind kind = Kind::kSystem;
  // The errno of the failed call.
  int error_number = 0;
  std::filesystem::path path;

  // Adding a watch for `path` failed with `error_number`.
  static WatchError from_add_watch(int error_number, std::filesystem::path path);

  // Out of watches or of file descriptors (errno EMFILE or ENOSPC): the
  // service then falls back to frequent full scans.
  bool is_limit() const;

  friend bool operator==(const WatchError&, const WatchError&) = default;
};

}  // namespace corvessa::service::watch
