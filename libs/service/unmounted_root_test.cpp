// The synchronised folder is the mount point of a disk, here a bind mount of
// a folder beside it, in a mount namespace of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "service/sync_service.h"
#include "service/testing/private_mounts.h"
#include "service/testing/service_setup.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using engine::events::EngineState;
using engine::events::StopReason;
using protocol::testing::call::TrashNode;
using testing::ServiceSetup;

const EngineState kUnavailable = EngineState::Stopped{StopReason::LocalRootUnavailable{}};

// The disk "disco", mounted on the synchronised folder "radice" while the
// value says so.
class Disk {
 public:
  explicit Disk(ServiceSetup& setup) : setup_(setup) {
    setup_.dir.mkdir("disco");
    setup_.dir.mkdir("radice");
  }
  ~Disk() {
    if (mounted_) unmount();
  }

  void mount() { mounted_ = testing::bind_mount(setup_.dir.at("disco"), setup_.root()); }
  void unmount() {
    ASSERT_TRUE(testing::unmount(setup_.root()));
    mounted_ = false;
  }
  bool mounted() const { return mounted_; }

 private:
  ServiceSetup& setup_;
  bool mounted_ = false;
};

std::string file_name(int i) {
  return "cartella-" + std::to_string(i % 3) + "/file-" + std::to_string(i) + ".txt";
}

bool all_in_archive(const ServiceSetup& setup, int files) {
  for (int i = 0; i < files; ++i) {
    if (!setup.archive->content(file_name(i))) return false;
  }
  return true;
}

bool holds(const SyncService& service, const EngineState& state) {
  return service.status().state == state;
}

// Trees below and above the deletion limit of 10.
class UnmountedRootTest : public ::testing::TestWithParam<int> {};

void disk_away_and_back(int files) {
  ServiceSetup setup;
  Disk disk(setup);
  disk.mount();
  ASSERT_TRUE(disk.mounted());
  for (int folder = 0; folder < 3; ++folder) {
    setup.dir.mkdir("radice/cartella-" + std::to_string(folder));
  }
  for (int i = 0; i < files; ++i) setup.dir.write("radice/" + file_name(i), "contenuto");
  {
    auto service = setup.start();
    ASSERT_TRUE(service.has_value());
    ASSERT_TRUE(ServiceSetup::eventually(
        [&] { return all_in_archive(setup, files) && holds(*service, EngineState::Idle{}); }, 60s));
  }

  // The disk is away when the service starts: the empty mount point is
  // neither marked as the account's nor taken for a folder emptied.
  disk.unmount();
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(ServiceSetup::eventually([&] { return holds(*service, kUnavailable); }, 60s))
      << service->status().state.to_compact_json();
  EXPECT_TRUE(std::filesystem::is_empty(setup.root()));
  EXPECT_TRUE(setup.archive->calls_of<TrashNode>().empty());
  EXPECT_TRUE(all_in_archive(setup, files));

  // Back, with a file written meanwhile elsewhere.
  setup.dir.write("disco/scritto-fuori.txt", "nuovo");
  disk.mount();
  ASSERT_TRUE(disk.mounted());
  service->send(Command::SyncNow{});
  ASSERT_TRUE(ServiceSetup::eventually(
      [&] {
        return setup.archive->content("scritto-fuori.txt").has_value() &&
               holds(*service, EngineState::Idle{});
      },
      60s))
      << service->status().state.to_compact_json();
  EXPECT_TRUE(setup.archive->calls_of<TrashNode>().empty());
  EXPECT_TRUE(all_in_archive(setup, files));

  // Away and back while the service runs.
  disk.unmount();
  service->send(Command::SyncNow{});
  ASSERT_TRUE(ServiceSetup::eventually([&] { return holds(*service, kUnavailable); }, 60s))
      << service->status().state.to_compact_json();
  setup.dir.write("disco/dopo.txt", "ancora");
  disk.mount();
  ASSERT_TRUE(disk.mounted());
  service->send(Command::SyncNow{});
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return setup.archive->content("dopo.txt").has_value(); }, 60s))
      << service->status().state.to_compact_json();
  EXPECT_TRUE(setup.archive->calls_of<TrashNode>().empty());
  EXPECT_TRUE(all_in_archive(setup, files));
}

TEST_P(UnmountedRootTest, ADiskAwayDeletesNothingAndSyncResumesWhenItIsBack) {
  const std::optional<std::string> refused =
      testing::in_private_mounts([&] { disk_away_and_back(GetParam()); });
  if (refused) GTEST_SKIP() << "nessuno spazio dei montaggi privato: " << *refused;
}

INSTANTIATE_TEST_SUITE_P(Trees, UnmountedRootTest, ::testing::Values(6, 25));

}  // namespace
}  // namespace corvessa::service
