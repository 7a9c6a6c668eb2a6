#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/testing/memory_archive.h"
#include "platform/join_path.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "service/account/folder_owner.h"
#include "service/fleet/fleet.h"
#include "service/fleet/root_check.h"
#include "service/fleet/sink.h"
#include "service/fleet/state_db.h"
#include "service/layout/file_io.h"
#include "service/layout/marker.h"
#include "service/log/logfile.h"
#include "service/testing/log_lines.h"

namespace corvessa::service::testing {

// The folders of one signed-in account on a real temporary disk: the data
// directory with its log and "stati/<account>", the synchronised root with
// its owner marker, and an archive in memory. Opens real fleets on them and keeps every event the
// desktop layer would hear:
//
//   FleetSetup setup;
//   setup.archive->put_file("a.txt", "uno");
//   auto fleet = setup.open();
class FleetSetup {
 public:
  static constexpr std::string_view kServer = "https://archivio.example";
  static constexpr std::string_view kEmail = "anna@example.com";

  FleetSetup() {
    dir.mkdir("dati");
    dir.mkdir("dati/stati");
    dir.mkdir("dati/stati/0123456789abcdef");
    dir.mkdir("radice");
    mark_root();
    EXPECT_TRUE(logfile::init(dir.at("dati/logs")));
  }

  std::string data_dir() const { return dir.at("dati"); }
  std::string state_dir() const { return dir.at("dati/stati/0123456789abcdef"); }
  std::string root() const { return dir.at("radice"); }
  std::string db_path() const { return state_dir() + "/stato.db"; }
  std::string at_root(std::string_view rel) const { return root() + "/" + std::string(rel); }

  layout::RootMarker marker() const {
    return layout::RootMarker{.server_url = std::string(kServer), .email = std::string(kEmail)};
  }

  // The disk holding the root goes away and leaves an empty mount point; the
  // disk's content waits beside it until `remount_root`.
  void unmount_root() const {
    std::filesystem::rename(root(), root() + ".disco");
    dir.mkdir("radice");
  }
  // Fails the test when something was written on the empty mount point.
  void remount_root() const {
    EXPECT_TRUE(std::filesystem::is_empty(root())) << "scritto sul punto di montaggio";
    std::filesystem::remove_all(root());
    std::filesystem::rename(root() + ".disco", root());
  }

  fleet::FleetParams params() {
    return {.config = {},
            .server = server,
            .root = root(),
            .state_dir = state_dir(),
            .db_path = db_path(),
            .names = {},
            .marker = marker(),
            .protection = protection,
            .client = archive,
            .shared = shared,
            .callback = [this](ServiceEvent event) { heard.push_back(std::move(event)); }};
  }

  std::expected<fleet::Fleet, ServiceError> open() { return fleet::Fleet::open(params()); }

  // A perimeter inside the root at `rel` with an archive of its own, as a
  // space ("ws:" and its id), share ("sh:" and its id) or website-backup
  // ("plesk") engine of the fleet.
  struct Perimeter {
    std::shared_ptr<engine::testing::MemoryArchive> archive =
        std::make_shared<engine::testing::MemoryArchive>();
    std::optional<engine::exec::Engine> engine;
  };
  Perimeter open_perimeter(const fleet::Fleet& fleet, const std::string& key,
                           const std::string& rel) {
    std::filesystem::create_directories(at_root(rel));
    auto check = mark_perimeter(key, at_root(rel));
    auto fs = platform::StdFs::open(at_root(rel));
    EXPECT_TRUE(fs.has_value());
    Perimeter p;
    auto engine = engine::exec::Engine::open(
        state_dir() + "/" + fleet::db_file_id(key) + ".db",
        {.fs = std::make_unique<platform::StdFs>(std::move(*fs)),
         .rules = fleet.rules,
         .api = p.archive,
         .clock = std::make_shared<protocol::testing::FakeClock>(),
         .sink =
             fleet::make_sink(fleet::SinkPlace{.key = key, .prefix = rel}, shared, fleet.callback),
         .root_check = std::move(check)},
        {});
    EXPECT_TRUE(engine.has_value());
    p.engine.emplace(std::move(*engine));
    return p;
  }

  // The marker the fleet places in a perimeter's folder, and the fleet's
  // check of it for the perimeter's engine.
  engine::exec::RootCheck mark_perimeter(const std::string& key, const std::string& folder) const {
    if (key == "plesk") {
      EXPECT_TRUE(marker().write_file(folder, layout::kPleskMarker).has_value());
      return fleet::plesk_root_check(root(), marker());
    }
    const std::string_view name = key.starts_with("ws:") ? layout::kSpaceMarker
                                                         : layout::kShareMarker;
    const std::string id = key.substr(key.find(':') + 1);
    EXPECT_TRUE(layout::write_file(platform::join_path(folder, name), id).has_value());
    return fleet::perimeter_root_check(root(), marker(), name, id);
  }

  // The owner marker the service start writes into the root; the root has
  // it from the start.
  void mark_root() const {
    EXPECT_TRUE(account::FolderOwner::normalised(kServer, kEmail).write(root()).has_value());
  }

  // Each space gets an empty archive of its own.
  void serve_spaces() {
    archive->answers().workspace.answer_with(
        [](const protocol::testing::call::Workspace&)
            -> std::optional<
                std::expected<std::unique_ptr<protocol::SyncApi>, protocol::ClientError>> {
          return std::make_unique<engine::testing::MemoryArchive>();
        });
  }

  // The notices of the fleet itself the desktop layer heard, in order.
  std::vector<ServiceNotice> notices() const {
    std::vector<ServiceNotice> found;
    for (const ServiceEvent& event : heard) {
      if (const auto* notice = std::get_if<ServiceNotice>(&event.body)) found.push_back(*notice);
    }
    return found;
  }

  std::vector<std::string> log_lines_with(std::string_view text) const {
    return testing::log_lines_with(dir, text);
  }

  platform::testing::TempDir dir;
  std::shared_ptr<engine::testing::MemoryArchive> archive =
      std::make_shared<engine::testing::MemoryArchive>();
  std::shared_ptr<Snapshot> shared =
      std::make_shared<Snapshot>(Shared::initial(nullptr, std::nullopt, std::nullopt));
  std::optional<protocol::ServerInfo> server;
  ProtectionSettings protection{.delete_threshold = 10, .confirm_deletes = true, .exclusions = {}};
  std::vector<ServiceEvent> heard;
};

}  // namespace corvessa::service::testing
