/*
 * Tests the retry backoff by playing the engine's cycle by hand: an outcome is handed to
 * track_item, the clock is moved, and skip_failing_items is asked whether the action may run. The
 * later tests check the failure keys and labels on which that bookkeeping rests. Time passes only
 * through the harness clock, so delays are checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/exec/fail_key.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using plan::Action;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;

// The hash is one letter repeated 64 times; another letter stands for edited content and so gives
// another label.
Action upload(const std::string& path, char content = 'a') {
  return Action::Upload{.path = RelPath::parse(path),
                        .hash = ContentHash(std::string(64, content))};
}

const Outcome kSuccess{};
const Outcome kItemFailed = std::unexpected(Fail::Item{});

// One engine and one cycle record; the clock moves only when told.
class Backoff {
 public:
  explicit Backoff(EngineConfig config = {}) : h_(std::move(config)) {}

  // The action fails for a transient server reason.
  void fail(const Action& action) { end(action, kItemFailed, /*trouble=*/true); }
  // Sets the flag just before the call, because track_item clears it. The key is built from the
  // same cycle, since a download's label depends on the revision recorded there.
  void end(const Action& action, const Outcome& outcome, bool trouble) {
    cycle.server_trouble = trouble;
    h_.engine().track_item(failure_key(action, cycle), outcome, cycle);
  }
  // Whether the filter lets the action run now.
  bool runs(const Action& action) {
    // The plan holds this one action, so asking also drops the records of other planned items, and
    // a refusal adds one to `cycle.postponed`.
    return h_.engine().skip_failing_items({action}, cycle).size() == 1;
  }
  // The item is kept out for exactly `ms` from now.
  ::testing::AssertionResult waits(const Action& action, std::uint64_t ms) {
    if (ms > 0) {
      // Asks once a millisecond early and once on time, which pins the delay exactly. On success
      // the clock has moved by `ms` in total.
      h_.clock().advance_ms(ms - 1);
      if (runs(action)) return ::testing::AssertionFailure() << "ran after " << ms - 1 << " ms";
    }
    h_.clock().advance_ms(1);
    if (!runs(action)) return ::testing::AssertionFailure() << "still waiting after " << ms;
    return ::testing::AssertionSuccess();
  }
  std::vector<EngineEvent::ItemError> errors() { return h_.sink().of<EngineEvent::ItemError>(); }
  EngineHarness& harness() { return h_; }

  Cycle cycle;

 private:
  EngineHarness h_;
};

TEST(TrackItem, BacksOffDoublingThenGivesUpAtTheTenthFailure) {
  Backoff b;
  const Action a = upload("docs/report.pdf");
  // The default base of 30 s doubles eight times: 30 × 256 = 7680 s after the ninth failure. The
  // tenth gets no delay.
  const std::vector<std::uint64_t> delays_s = {30, 60, 120, 240, 480, 960, 1920, 3840, 7680};
  for (const std::uint64_t delay : delays_s) {
    SCOPED_TRACE(delay);
    b.fail(a);
    EXPECT_TRUE(b.waits(a, delay * 1000));
  }
  EXPECT_TRUE(b.errors().empty());
  b.fail(a);
  const auto errors = b.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "docs/report.pdf");
  EXPECT_EQ(errors[0].error, events::ItemErrorCode(events::ItemErrorCode::RetriesExhausted{10}));
  // 2^50 ms is far beyond the longest delay above, so a refusal now shows that the item does not
  // come back through time alone.
  b.harness().clock().advance_ms(std::uint64_t{1} << 50);
  EXPECT_FALSE(b.runs(a));
  // Each of the nine waits refused the action once, and the check just above refused it a tenth
  // time.
  EXPECT_EQ(b.cycle.postponed, delays_s.size() + 1);
  b.harness().engine().retry_failed_items();
  EXPECT_TRUE(b.runs(a));
}

TEST(TrackItem, DelaysFollowTheSettings) {
  struct Case {
    std::string name;
    EngineConfig config;
    std::vector<std::uint64_t> delays_ms;
    std::uint32_t gives_up_at;
  };
  // In the capped case the third delay would be 120 s and is cut to 100 s. In the last two cases
  // the first failure already exhausts the attempts.
  const std::vector<Case> cases = {
      {"capped",
       {.retry_base_ms = 30'000, .retry_cap_ms = 100'000, .retry_attempts = 6},
       {30'000, 60'000, 100'000, 100'000, 100'000},
       6},
      {"one attempt", {.retry_attempts = 1}, {}, 1},
      {"no attempts counts as one", {.retry_attempts = 0}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backoff b(c.config);
    const Action a = upload("a.txt");
    // After these delays one more failure must reach the limit, so a case lists one delay fewer
    // than its number of attempts.
    for (const std::uint64_t delay : c.delays_ms) {
      b.fail(a);
      EXPECT_TRUE(b.waits(a, delay));
    }
    b.fail(a);
    const auto errors = b.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error,
              events::ItemErrorCode(events::ItemErrorCode::RetriesExhausted{c.gives_up_at}));
  }
}

TEST(TrackItem, TheRetryTimeSaturatesInsteadOfWrapping) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Backoff b({.retry_base_ms = kMax / 2, .retry_cap_ms = kMax, .retry_attempts = 10});
  const Action a = upload("a.txt");
  // The first failure waits for half the range without any doubling.
  b.fail(a);
  b.harness().clock().advance_ms(10);
  // Now 10 plus twice half the range: a wrap would land in the past.
  b.fail(a);
  b.harness().clock().advance_ms(1);
  EXPECT_FALSE(b.runs(a));
  // The third failure asks for four times the base, which already saturates in the scaling; the
  // second reached kMax - 1 and saturated only when the time was added.
  b.fail(a);
  b.harness().clock().advance_ms(1);
  EXPECT_FALSE(b.runs(a));
  // Three failures are below the limit of ten: the item waits without having been given up.
  EXPECT_TRUE(b.errors().empty());
}

TEST(TrackItem, ANewLabelStartsTheCountAgain) {
  Backoff b;
  const Action before = upload("a.txt", 'a');
  const Action edited = upload("a.txt", 'b');
  b.fail(before);
  EXPECT_TRUE(b.waits(before, 30'000));
  b.fail(before);
  // The second failure asks for 60 s and the clock has not moved since, so the unedited file is
  // still held back.
  EXPECT_FALSE(b.runs(before));
  // The edited file runs in the very next cycle, and its first failure waits
  // 30 s again.
  EXPECT_TRUE(b.runs(edited));
  b.fail(edited);
  // Had the count carried over, this third failure would wait 120 s.
  EXPECT_TRUE(b.waits(edited, 30'000));
}

TEST(TrackItem, ANewServerRevisionOfADownloadRunsAtOnce) {
  Backoff b;
  b.cycle.remote[NodeId("n")] =
      model::RemoteRow{.node_id = NodeId("n"), .revision = protocol::Revision("1")};
  const Action a =
      Action::Download{.node = NodeId("n"), .path = RelPath::parse("a.txt"), .replace = {}};
  b.fail(a);
  EXPECT_FALSE(b.runs(a));
  // The action stays the same; only the revision in the cycle's mirror changes, and that alone
  // must alter the label.
  b.cycle.remote[NodeId("n")].revision = protocol::Revision("2");
  EXPECT_TRUE(b.runs(a));
}

TEST(TrackItem, OnlyTransientItemFailuresAreRecorded) {
  struct Case {
    std::string name;
    Outcome outcome;
    bool trouble;
  };
  // The first case lacks server trouble; the other two have it but are not item failures. Each
  // misses one of the two conditions for a record.
  const std::vector<Case> cases = {
      {"item failure without server trouble", kItemFailed, false},
      {"abort", std::unexpected(Fail::Abort{}), true},
      {"database", std::unexpected(Fail::Db{EngineError(db::DbError{.message = "x"})}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backoff b;
    const Action a = upload("a.txt");
    b.end(a, c.outcome, c.trouble);
    EXPECT_FALSE(b.cycle.server_trouble);
    // The clock has not moved, so the action running at once shows that no wait was recorded.
    EXPECT_TRUE(b.runs(a));
    EXPECT_EQ(b.cycle.postponed, 0u);
  }
}

TEST(TrackItem, ClearsTheTroubleFlagAlsoWithoutAKey) {
  Backoff b;
  // This action has no failure key, so track_item returns without a record, but only after it has
  // cleared the flag.
  const Action bookkeeping = Action::UpdateBase{.node = NodeId("n")};
  b.end(bookkeeping, kItemFailed, true);
  EXPECT_FALSE(b.cycle.server_trouble);
}

TEST(TrackItem, ASuccessForgetsTheFailures) {
  Backoff b;
  const Action a = upload("a.txt");
  b.fail(a);
  b.fail(a);
  // The second failure asked for 60 s, so the action is due exactly now.
  b.harness().clock().advance_ms(60'000);
  ASSERT_TRUE(b.runs(a));
  b.end(a, kSuccess, false);
  b.fail(a);
  // A wait of 30 s shows the count began again; a third failure in a row would wait 120 s.
  EXPECT_TRUE(b.waits(a, 30'000));
}

TEST(SkipFailingItems, ForgetsItemsNoLongerPlannedAndKeepsTheOrder) {
  Backoff b;
  const Action failing = upload("b.txt");
  b.fail(failing);
  // The failing item sits in the middle, so the result shows both that it is left out and that its
  // neighbours keep their order.
  const std::vector<Action> plan = {upload("a.txt"), failing, upload("c.txt")};
  EXPECT_EQ(b.harness().engine().skip_failing_items(plan, b.cycle),
            (std::vector<Action>{upload("a.txt"), upload("c.txt")}));
  EXPECT_EQ(b.cycle.postponed, 1u);
  // A plan without the item drops its record: when it comes back it runs.
  EXPECT_TRUE(b.harness().engine().skip_failing_items({upload("a.txt")}, b.cycle).size() == 1);
  // No time has passed since the failure, so the item runs because its record is gone, not because
  // its wait is over.
  EXPECT_TRUE(b.runs(failing));
}

TEST(FailureKey, NamesTheItemByVariantAndPath) {
  struct Case {
    Action action;
    std::optional<std::string> key;
    std::optional<NodeId> node;
  };
  const RelPath p = RelPath::parse("d/a");
  const NodeId n("n");
  // Bookkeeping actions have no key, except a ForgetBase that holds a path. Moves are named by
  // where they start. Of the actions here only RemoteMove and RemoteTrash carry their node into
  // the key, though others have one as well.
  const std::vector<Case> cases = {
      {Action::UpdateBase{.node = n}, std::nullopt, std::nullopt},
      {Action::RebasePosition{.node = n}, std::nullopt, std::nullopt},
      {Action::ForgetBase{.node = n}, std::nullopt, std::nullopt},
      {Action::ForgetBase{.node = n, .hold = plan::HoldPath{.path = p, .reason = "rejected"}},
       "ForgetBase:d/a", std::nullopt},
      {Action::ConflictCopy{.path = p}, "ConflictCopy:d/a", std::nullopt},
      {Action::SetReadonly{.path = p}, "SetReadonly:d/a", std::nullopt},
      {Action::LocalMove{.node = n, .from = p, .to = RelPath::parse("e")}, "LocalMove:d/a",
       std::nullopt},
      {Action::RemoteMove{.node = n, .from = p}, "RemoteMove:d/a", n},
      {Action::LocalMkdir{.node = n, .path = p}, "LocalMkdir:d/a", std::nullopt},
      {Action::RemoteMkdir{.path = p}, "RemoteMkdir:d/a", std::nullopt},
      {Action::Download{.node = n, .path = p}, "Download:d/a", std::nullopt},
      {upload("d/a"), "Upload:d/a", std::nullopt},
      {Action::LocalDelete{.node = n, .path = p}, "LocalDelete:d/a", std::nullopt},
      {Action::LocalRmdir{.node = n, .path = p}, "LocalRmdir:d/a", std::nullopt},
      {Action::RemoteTrash{.node = n, .path = p}, "RemoteTrash:d/a", n},
  };
  const Cycle cycle;
  for (const Case& c : cases) {
    const auto key = failure_key(c.action, cycle);
    // An ASSERT stops before the expected key is dereferenced when the two sides disagree on
    // whether there is one.
    ASSERT_EQ(key.has_value(), c.key.has_value()) << (c.key ? *c.key : "no key");
    if (!key) continue;
    SCOPED_TRACE(*c.key);
    EXPECT_EQ(key->key, *c.key);
    EXPECT_EQ(key->path, p);
    EXPECT_EQ(key->node, c.node);
  }
}

TEST(FailureKey, EveryFieldChangesTheLabel) {
  const Cycle cycle;
  const NodeId n("n");
  const RelPath p = RelPath::parse("a");
  const Action::Upload base_upload{.path = p, .hash = ContentHash("h")};
  // Each entry differs from its relatives in a field or two. A new parent with an empty id must
  // also differ from no new parent at all.
  std::vector<Action> variants = {
      base_upload,
      Action::Upload{.path = p,
                     .overwrite = plan::Overwrite{n, protocol::Revision("1")},
                     .hash = ContentHash("h")},
      Action::Upload{.path = p, .hash = ContentHash("g")},
      Action::Upload{.path = p, .hash = ContentHash("h"), .meta = {.size = 1}},
      Action::Upload{.path = p, .hash = ContentHash("h"), .meta = {.mtime_ns = 1}},
      Action::Upload{.path = p, .hash = ContentHash("h"), .meta = {.file_id = 1}},
      Action::Upload{.path = p, .hash = ContentHash("h"), .meta = {.readonly = true}},
      Action::Upload{.path = p, .hash = ContentHash("h"), .meta = {.kind = platform::FsKind::kDir}},
      Action::RemoteMove{.node = n, .from = p, .new_name = "x"},
      Action::RemoteMove{.node = n, .from = p, .new_name = "x", .new_parent = NodeId("")},
      Action::RemoteMove{
          .node = n, .if_match = protocol::Revision("2"), .from = p, .new_name = "x"},
      Action::ConflictCopy{.path = p},
      Action::ConflictCopy{.path = p, .is_dir = true},
      Action::ConflictCopy{.path = p, .readonly = protocol::ReadOnlyReason::kRetention},
      // "a/b" as one name is not a, b.
      Action::SetReadonly{.path = RelPath::parse("a/b")},
      Action::SetReadonly{.path = RelPath({"a/b"})},
  };
  // The set merges equal labels, so its size matches the list only if no two variants share one.
  std::set<std::string> labels;
  for (const Action& action : variants) labels.insert(failure_key(action, cycle)->label);
  EXPECT_EQ(labels.size(), variants.size());
  // The same action must give the same label each time; otherwise every cycle would look like a
  // change and no wait would hold.
  EXPECT_EQ(failure_key(base_upload, cycle)->label, failure_key(base_upload, cycle)->label);
}

}  // namespace
}  // namespace corvessa::engine::exec
