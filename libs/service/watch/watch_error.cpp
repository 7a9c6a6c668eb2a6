#include "service/watch/watch_error.h"

#include <cerrno>
#include <utility>

namespace corvessa::service::watch {

WatchError WatchError::from_add_watch(int error_number, std::filesystem::path path) {
  // inotify_add_watch gives ENOSPC when the user's watch limit is reached.
  const Kind kind = error_number == ENOSPC ? Kind::kTooManyWatches : Kind::kSystem;
  return WatchError{.kind = kind, .error_number = error_number, .path = std::move(path)};
}

bool WatchError::is_limit() const {
  return kind == Kind::kTooManyWatches || error_number == EMFILE || error_number == ENOSPC;
}

}  // namespace corvessa::service::watch
