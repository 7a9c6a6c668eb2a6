/*
 * Maps an inotify mask to one event kind by testing groups of bits in order; the first match wins.
 */
#include "service/watch/event_kind.h"

#include <sys/inotify.h>

namespace corvessa::service::watch {

std::optional<EventKind> kind_of(std::uint32_t mask) {
  if ((mask & IN_Q_OVERFLOW) != 0) return EventKind::kRescan;
  // IN_CREATE together with IN_MODIFY gives kCreate.
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) return EventKind::kCreate;
  if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
    return EventKind::kRemove;
  }
  if ((mask & (IN_MODIFY | IN_ATTRIB)) != 0) return EventKind::kModify;
  return std::nullopt;
}

}  // namespace corvessa::service::watch
