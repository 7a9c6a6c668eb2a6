/*
 * Checks how the engine turns a local file into a conflict copy, which takes the file away from
 * its own path and leaves it under a new name. Most tests call exec_conflict_copy directly with a
 * Cycle they supply, since one refusal holds within a single Cycle and another spans several. The
 * last test only asks for the name and copies nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using platform::RelPath;

// Local items whose name starts with `prefix`.
std::size_t count_named(const EngineHarness& h, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& [path, item] : h.local()) n += path.starts_with(prefix);
  return n;
}

TEST(ConflictCopy, TheThirdCopyOfOneContentWithinTenMinutesIsRefused) {
  EngineHarness h;
  h.sync();
  // Each call gets a Cycle of its own; with a shared one the second copy of a.txt would already be
  // refused as a repeat within the cycle.
  const auto copy = [&] {
    Cycle cycle;
    return h.engine().exec_conflict_copy({.path = RelPath::parse("a.txt")}, cycle);
  };
  h.write("a.txt", "stesso");
  ASSERT_TRUE(copy());
  h.write("a.txt", "stesso");
  ASSERT_TRUE(copy());
  h.write("a.txt", "stesso");
  EXPECT_FALSE(copy());
  EXPECT_EQ(h.local().at("a.txt").content, "stesso");
  const auto errors = h.sink().of<EngineEvent::ItemError>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, events::ItemErrorCode::RepeatedConflict{2});

  // Other content is copied, and so is the same once the window has passed.
  h.write("a.txt", "diverso");
  EXPECT_TRUE(copy());
  h.write("a.txt", "stesso");
  h.clock().advance_ms(600'000);
  EXPECT_TRUE(copy());
  // Two copies of the first content, one of the other and one after the window make four. a.txt
  // itself is gone, and the refused attempt added no Conflict event.
  EXPECT_EQ(h.local().size(), 4u);
  EXPECT_EQ(h.sink().of<EngineEvent::Conflict>().size(), 4u);
}

TEST(ConflictCopy, OnePathIsCopiedOncePerCycle) {
  EngineHarness h;
  h.sync();
  h.write("a.txt", "uno");
  Cycle cycle;
  ASSERT_TRUE(h.engine().exec_conflict_copy({.path = RelPath::parse("a.txt")}, cycle));
  h.write("a.txt", "due");
  EXPECT_FALSE(h.engine().exec_conflict_copy({.path = RelPath::parse("a.txt")}, cycle));
  EXPECT_EQ(h.local().at("a.txt").content, "due");
}

TEST(ConflictCopy, ALeftoverTemporaryNameIsCopiedUnderTheRescuedLabel) {
  EngineHarness h;
  h.sync();
  h.write(".~sync-mv-6162", "in viaggio");
  Cycle cycle;
  ASSERT_TRUE(h.engine().exec_conflict_copy({.path = RelPath::parse(".~sync-mv-6162")}, cycle));
  EXPECT_FALSE(std::filesystem::exists(h.at(".~sync-mv-6162")));
  EXPECT_EQ(count_named(h, "file recuperato"), 1u);
}

TEST(ConflictCopy, ANameTakenOnTheServerInAnotherCaseIsSkippedWhenNamesFold) {
  for (const bool fold : {true, false}) {
    SCOPED_TRACE(fold);
    EngineConfig config;
    config.fold_names = fold;
    EngineHarness h(config);
    h.sync();
    h.write("a.txt", "uno");
    Cycle cycle = h.planned_cycle();
    const RelPath free = h.engine().conflict_name_cx(cycle, RelPath::parse("a.txt"), false);
    std::string upper = free.as_string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    h.archive().put_file(upper, "sul server");
    h.mark_synced({});
    cycle = h.planned_cycle();
    // With folding, the upper-case name on the server occupies the free one, so a different name
    // must come back; without it the first answer still stands.
    EXPECT_EQ(h.engine().conflict_name_cx(cycle, RelPath::parse("a.txt"), false) == free, !fold);
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
