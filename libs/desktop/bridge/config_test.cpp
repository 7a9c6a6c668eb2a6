/*
 * Checks that the service configuration follows the settings, the language and the host. Each test
 * that needs an application builds its own `TestApp`, and changes settings through its paths, the
 * same ones the code under test reads. Expected values are mostly written out, so a changed
 * default, timing or catalogue text shows up here.
 */
#include "desktop/bridge/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "desktop/testing/test_app.h"

namespace corvessa::desktop::bridge {
namespace {

// `folder_name` may take a name from the catalogue or from the built-in ones; a catalogue text
// that differs from what is expected here fails the test.
TEST(ConfigTest, TheFolderNamesFollowTheLanguage) {
  EXPECT_EQ(workspace_names(ui_text::Lang::kIt), service::layout::WorkspaceNames{});
  EXPECT_EQ(workspace_names(ui_text::Lang::kEn),
            (service::layout::WorkspaceNames{
                .workspaces_folder = "Workspaces",
                .app_label = "Corvessa",
                .archive_folder = "No longer synced",
                .shared_folder = "Shared with me",
                .shared_aside_folder = "Unsynced local copies",
                .share_folder_template = "{name} (from {owner})",
                .plesk_aside_folder = "Backup Plesk - local copies",
            }));
}

TEST(ConfigTest, TheDeviceIsNamedAfterTheHostAndKeepsItsIdentifier) {
  testing::TestApp t;
  std::array<char, HOST_NAME_MAX + 1> host{};
  ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);

  const protocol::DeviceInfo device = device_info(*t.app);
  // Compares with the raw host name, so it holds on a host whose name is valid UTF-8.
  EXPECT_EQ(device.name, host.data());
  EXPECT_EQ(device.os, protocol::OsKind::kLinux);
  EXPECT_EQ(device.client_version, "1.7.3");
  EXPECT_FALSE(device.os_version.empty());
  // The identifier must have been saved, not just returned, and the second call must reuse it.
  EXPECT_EQ(settings::load(*t.paths).device_id, device.device_id);
  EXPECT_EQ(device_info(*t.app).device_id, device.device_id);
}

TEST(ConfigTest, TheServiceGetsTheAccountTheProtectionAndTheTextsOfTheSettings) {
  testing::TestApp t;
  const settings::Account account{"https://archivio.example", "anna@example.it", "/srv/anna"};

  // This test has stored no settings yet, so the protection shows the defaults: ten deletions,
  // confirmation on, no exclusions.
  service::ServiceConfig config = service_config(*t.app, account, "/dati");
  EXPECT_EQ(config.server_url, account.server_url);
  EXPECT_EQ(config.local_root, account.local_root);
  EXPECT_EQ(config.data_dir, "/dati");
  EXPECT_EQ(config.app_id, "it.corvessa.desktop");
  EXPECT_EQ(config.protection,
            (service::ProtectionSettings{.delete_threshold = 10, .confirm_deletes = true}));
  EXPECT_EQ(config.device.name, config.engine.device_name);
  EXPECT_EQ(config.timing.poll_base_ms, 30'000u);
  EXPECT_EQ(config.timing.ip_block_ms, 900'000u);
  EXPECT_EQ(config.timing.legal_window_ms, 1'800'000u);

  // Asserted, because after a failed write the checks below would be comparing against the
  // defaults.
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.language = "en";
    s.delete_threshold = 25;
    s.confirm_deletes = false;
    s.exclusions = std::vector<std::string>{"*.tmp"};
  }));
  // Built again, since the first configuration is a copy that the update does not reach.
  config = service_config(*t.app, account, "/dati");
  EXPECT_EQ(config.protection,
            (service::ProtectionSettings{
                .delete_threshold = 25, .confirm_deletes = false, .exclusions = {"*.tmp"}}));
  EXPECT_EQ(config.engine.conflict_label, "conflicted copy of");
  EXPECT_EQ(config.engine.rescued_label, "recovered file");
  EXPECT_EQ(config.names, workspace_names(ui_text::Lang::kEn));
}

}  // namespace
}  // namespace corvessa::desktop::bridge
