// The synchronised folder is a small disk in memory, in a mount namespace of
// the test's own, filled to the last byte before the service starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "service/sync_service.h"
#include "service/testing/private_mounts.h"
#include "service/testing/service_setup.h"

namespace corvessa::service {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;
using protocol::testing::call::TrashNode;
using testing::ServiceSetup;

const EngineState kDiskFull = EngineState::Paused{PauseReason::kDiskFull};
constexpr int kFiles = 3;

std::string file_name(int i) { return "file-" + std::to_string(i) + ".txt"; }

// Writes a file at `path` until the disk has no room left.
void fill(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.valid());
  const std::vector<char> block(4096, 'x');
  while (::write(fd.get(), block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
}

bool all_arrived(const ServiceSetup& setup) {
  for (int i = 0; i < kFiles; ++i) {
    if (!std::filesystem::is_regular_file(setup.root() + "/" + file_name(i))) return false;
  }
  return true;
}

std::string state_of(const SyncService& service) {
  return service.status().state.to_compact_json();
}

void full_at_the_start() {
  ServiceSetup setup;
  setup.dir.mkdir("radice");
  ASSERT_TRUE(testing::mount_small_disk(setup.root(), 64 * 1024));
  for (int i = 0; i < kFiles; ++i) setup.archive->put_file(file_name(i), "contenuto");
  const std::string filler = setup.root() + "/riempitivo";
  fill(filler);

  // No room even for the owner marker: the folder is the account's all the
  // same, and waits for room, also after a restart.
  for (int start = 0; start < 2; ++start) {
    auto service = setup.start();
    ASSERT_TRUE(service.has_value());
    ASSERT_TRUE(ServiceSetup::eventually([&] { return service->status().state == kDiskFull; }))
        << "avvio " << start << ": " << state_of(*service);
    // The folders can be chosen meanwhile: the archive's tree is known.
    ASSERT_TRUE(ServiceSetup::eventually([&] { return service->selection().ready; }));
    EXPECT_EQ(service->selection().total_files, static_cast<std::uint64_t>(kFiles));
  }

  // Room again, with no change to any file that the watcher could see:
  // nothing is asked of the service, the rounds notice.
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(ServiceSetup::eventually([&] { return service->status().state == kDiskFull; }))
      << state_of(*service);
  ASSERT_TRUE(testing::grow_small_disk(setup.root(), 1024 * 1024));
  ASSERT_TRUE(ServiceSetup::eventually([&] {
    return all_arrived(setup) && service->status().state == EngineState::Idle{};
  })) << state_of(*service);
  EXPECT_TRUE(setup.archive->calls_of<TrashNode>().empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(setup.root() + "/.~sync-owner"));
}

TEST(FullDiskTest, AFolderWithoutRoomForItsMarkerWaitsForRoomAndThenSyncs) {
  const std::optional<std::string> refused = testing::in_private_mounts(full_at_the_start);
  if (refused) GTEST_SKIP() << "nessuno spazio dei montaggi privato: " << *refused;
}

}  // namespace
}  // namespace corvessa::service
