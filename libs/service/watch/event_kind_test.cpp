/*
 * Checks the mapping from inotify masks to event kinds with a table of masks, including two that
 * must give no kind.
 */
#include "service/watch/event_kind.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

namespace corvessa::service::watch {
namespace {

TEST(EventKindTest, MasksGiveTheirKinds) {
  struct Case {
    std::uint32_t mask;
    std::optional<EventKind> kind;
  };
  // IN_ISDIR only marks the subject as a folder, so adding it must not change the kind.
  const Case cases[] = {
      {IN_CREATE, EventKind::kCreate},
      {IN_CREATE | IN_ISDIR, EventKind::kCreate},
      {IN_MOVED_TO, EventKind::kCreate},
      {IN_DELETE, EventKind::kRemove},
      {IN_MOVED_FROM | IN_ISDIR, EventKind::kRemove},
      {IN_DELETE_SELF, EventKind::kRemove},
      {IN_MOVE_SELF, EventKind::kRemove},
      {IN_UNMOUNT, EventKind::kRemove},
      {IN_MODIFY, EventKind::kModify},
      {IN_ATTRIB, EventKind::kModify},
      {IN_Q_OVERFLOW, EventKind::kRescan},
      {IN_IGNORED, std::nullopt},
      {IN_ACCESS, std::nullopt},
  };
  // The mask is printed on failure to identify the row.
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.mask), c.kind) << c.mask;
}

}  // namespace
}  // namespace corvessa::service::watch
