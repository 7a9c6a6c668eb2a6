/*
 * Checks which local files an engine offers to other perimeters through a shared in-memory
 * registry, both during a full cycle and through refresh_local between cycles. The registry has to
 * be set on the engine first; without it refresh_local succeeds and publishes nothing. The tests
 * then read pending_new back under the name used at registration.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"
#include "engine/testing/memory_cross_perimeter.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::MemoryCrossPerimeter;

// Keeps just the last name of each file, so "docs/nuovo.txt" is compared as "nuovo.txt".
std::vector<std::string> names(const std::vector<perimeter::LocalFileKey>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.name);
  return out;
}

TEST(PublishPendingNew, TheCycleOffersNewLocalFilesToTheOtherPerimeters) {
  EngineHarness h;
  auto registry = std::make_shared<MemoryCrossPerimeter>();
  h.engine().set_cross_perimeter(CrossRegistration{"personale", registry});
  h.mkdir("docs");
  h.write("docs/nuovo.txt", "ciao");
  // Carries the prefix local_move uses for parked files, so it must not be offered as new.
  h.write(".~sync-mv-6162", "in viaggio");
  h.sync();
  EXPECT_EQ(names(registry->pending_new("personale")), std::vector<std::string>{"nuovo.txt"});
  const auto file = registry->pending_new("personale").front();
  EXPECT_EQ(file.size, 4u);
  EXPECT_TRUE(registry->hold_delete("spazio", file));
}

TEST(RefreshLocal, RepublishesBetweenCyclesOnlyWhenRegisteredAndWorking) {
  EngineHarness h;
  auto registry = std::make_shared<MemoryCrossPerimeter>();
  h.write("a.txt", "a");
  ASSERT_TRUE(h.engine().refresh_local());
  // No call to the archive means that the refresh works from the local side alone.
  EXPECT_TRUE(h.archive().calls().empty());

  h.engine().set_cross_perimeter(CrossRegistration{"p", registry});
  ASSERT_TRUE(h.engine().refresh_local());
  EXPECT_EQ(names(registry->pending_new("p")), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(h.archive().calls().empty());

  h.write("b.txt", "b");
  // A plain file in place of the root folder makes it impossible to list. The refresh still
  // succeeds, and the last published list stays instead of being replaced by an empty one.
  std::filesystem::remove_all(h.root());
  std::ofstream(h.root()) << "file";
  ASSERT_TRUE(h.engine().refresh_local());
  EXPECT_EQ(names(registry->pending_new("p")), std::vector<std::string>{"a.txt"});
}

TEST(RefreshLocal, DoesNothingOnceStopped) {
  EngineHarness h;
  auto registry = std::make_shared<MemoryCrossPerimeter>();
  h.engine().set_cross_perimeter(CrossRegistration{"p", registry});
  // Stopped after registration, so the empty list comes from the stop and not from a missing
  // registry.
  h.engine().stop(events::StopReason::DeviceWipe{});
  h.write("a.txt", "a");
  ASSERT_TRUE(h.engine().refresh_local());
  EXPECT_TRUE(registry->pending_new("p").empty());
}

}  // namespace
}  // namespace corvessa::engine::exec
