#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/testing/memory_archive.h"
#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/fleet/fleet.h"
#include "service/log/logfile.h"

namespace corvessa::service::testing {

// The folders of one signed-in account on a real temporary disk: the data
// directory with its log and "stati/<account>", the synchronised root, and an
// archive in memory. Opens real fleets on them and keeps every event the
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

  // The root as sign-in leaves it: owned by this account.
  void mark_root() const {
    const account::FolderOwner owner{.server_url = std::string(kServer),
                                     .email = std::string(kEmail)};
    EXPECT_TRUE(owner.write(root()));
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

  std::vector<std::string> log_lines_with(std::string_view text) const {
    std::vector<std::string> found;
    std::istringstream in(dir.read("dati/logs/corvessa.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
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
