/*
 * Checks which messages the watcher's results become, by forwarding them into a real channel and
 * reading back what arrived. Tables of events and errors cover the normal cases; the last test
 * sends after the receiver is gone.
 */
#include "service/watch/signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace corvessa::service::watch {
namespace {

// The signals `result` sends.
std::vector<Msg> sent(const Result& result) {
  auto [tx, rx] = make_channel<Msg>();
  forward(result, tx);
  // forward has returned by now, so its messages are already queued and try_recv can empty the
  // channel without waiting.
  std::vector<Msg> out;
  while (auto message = rx.try_recv()) out.push_back(std::move(*message));
  return out;
}

Result event(EventKind kind, std::vector<std::filesystem::path> paths) {
  return Event{.kind = kind, .paths = std::move(paths)};
}

// An event gives at most one signal however many paths it has, and one path outside staging is
// enough to give it.
TEST(WatchSignalsTest, OneLocalChangePerCountedEventOutsideStaging) {
  struct Case {
    std::string name;
    Result result;
    std::size_t changes;
  };
  const Case cases[] = {
      {"created", event(EventKind::kCreate, {"/r/a.txt"}), 1},
      {"modified", event(EventKind::kModify, {"/r/d/a.txt"}), 1},
      {"removed", event(EventKind::kRemove, {"/r/a.txt"}), 1},
      {"rescan", event(EventKind::kRescan, {"/r"}), 1},
      {"two paths, one signal", event(EventKind::kCreate, {"/r/a", "/r/b"}), 1},
      {"no paths", event(EventKind::kCreate, {}), 0},
      {"top staging", event(EventKind::kCreate, {"/r/.~sync-staging/x.part"}), 0},
      {"the staging folder", event(EventKind::kCreate, {"/r/.~sync-staging"}), 0},
      {"staging deeper down", event(EventKind::kModify, {"/r/Spazi/s1/.~sync-staging/x"}), 0},
      {"staging and a file", event(EventKind::kRemove, {"/r/.~sync-staging/x", "/r/a.txt"}), 1},
      {"a look-alike name", event(EventKind::kCreate, {"/r/.~sync-staging.txt"}), 1},
  };
  for (const Case& c : cases) {
    const auto messages = sent(c.result);
    EXPECT_EQ(messages.size(), c.changes) << c.name;
    for (const Msg& message : messages) {
      EXPECT_TRUE(message.get_if<Msg::LocalChange>()) << c.name;
    }
  }
}

TEST(WatchSignalsTest, OnlyLimitErrorsSendWatchLimit) {
  struct Case {
    WatchError error;
    bool limit;
  };
  // Errors built without from_add_watch keep the kind kSystem, so for them the errno alone
  // decides: EMFILE and ENOSPC are limits, ENOENT is not.
  const Case cases[] = {
      {WatchError::from_add_watch(ENOSPC, "/r/d"), true},
      {WatchError{.error_number = EMFILE}, true},
      {WatchError{.error_number = ENOSPC}, true},
      {WatchError::from_add_watch(EACCES, "/r/d"), false},
      {WatchError{.error_number = ENOENT}, false},
  };
  for (const Case& c : cases) {
    const auto messages = sent(std::unexpected(c.error));
    // Has to be an ASSERT: it ends the test before messages[0] is read from an empty vector.
    ASSERT_EQ(messages.size(), c.limit ? 1u : 0u) << c.error.error_number;
    if (c.limit) {
      EXPECT_TRUE(messages[0].get_if<Msg::WatchLimit>());
    }
  }
}

TEST(WatchSignalsTest, SendingAfterTheLoopEndedIsDropped) {
  // The receiver is moved into a scope that closes at once, which destroys it before the handler
  // sends.
  auto [tx, rx] = make_channel<Msg>();
  { auto gone = std::move(rx); }
  const Handler handler = forwarding_to(tx);
  // One call sends LocalChange, the next WatchLimit; the test passes if both return normally.
  handler(event(EventKind::kCreate, {"/r/a"}));
  handler(std::unexpected(WatchError::from_add_watch(ENOSPC, "/r")));
}

}  // namespace
}  // namespace corvessa::service::watch
