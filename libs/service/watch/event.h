#pragma once

#include <filesystem>
#include <vector>

// What the file watcher reports of a watched tree.
namespace corvessa::service::watch {

enum class EventKind {
  kCreate,
  kModify,
  kRemove,
  // The kernel's queue overflowed and events were lost: anything below the
  // watched roots may have changed.
  kRescan,
};

struct Event {
  EventKind kind = EventKind::kModify;
  // Absolute paths, as reached from the watched root; for a rescan, the roots.
  std::vector<std::filesystem::path> paths;

  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace corvessa::service::watch
