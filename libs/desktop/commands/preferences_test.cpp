#include "desktop/commands/preferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "base/json/write.h"
#include "base/testing/patience.h"
#include "desktop/bridge/config.h"
#include "desktop/bridge/start.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/links/table.h"
#include "desktop/linux/autostart.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/scoped_env.h"
#include "desktop/testing/test_app.h"
#include "desktop/update/prepared_update.h"
#include "desktop/update/testing/minisign_tool.h"
#include "desktop/update/updater_key.h"
#include "engine/bandwidth.h"
#include "service/signin/client_options.h"
#include "service/testing/service_setup.h"
#include "service/testing/signin_server.h"

namespace corvessa::desktop::commands {
namespace {

using base::json::Object;
using base::json::Value;
using service::ServiceError;
using service::testing::LatchedKeyBackend;
using settings::Settings;

// The fake clock's wall time, in milliseconds.
constexpr std::int64_t kNowMs = 1'700'000'000'000;
constexpr std::int64_t kHourMs = 3'600'000;

Answer failed(ServiceError::Kind kind) { return Answer::failure(ServiceError(kind)); }
const Answer kNull = Answer::success(nullptr);

class PreferencesTest : public ::testing::Test {
 protected:
  Answer call(std::string_view name, const Value& args = Object{}) {
    return testing::run_command(t_.app, name, base::json::write_compact(args));
  }

  Settings stored() const { return settings::load(*t_.paths); }
  void store(const Settings& s) const { ASSERT_TRUE(settings::save(*t_.paths, s)); }
  std::string file_text() const {
    std::ifstream in(*settings::path(*t_.paths));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::optional<std::string> proxy_password() const {
    return t_.keyring->secret(std::string(app_config::kIdentifier),
                              std::string(settings::kProxyKeyAccount));
  }
  void put_proxy_password(std::string password) const {
    t_.keyring->put(std::string(app_config::kIdentifier), std::string(settings::kProxyKeyAccount),
                    std::move(password));
  }
  // Lets a start that a command began finish, so that nothing outlives the test.
  void wait_for_starts() const {
    EXPECT_TRUE(service::testing::ServiceSetup::eventually([&] {
      return t_.app->state.slot.with(
          [](const Slot& s) { return !std::holds_alternative<slot::Starting>(s); });
    }));
  }
  bool service_stopped() const {
    return t_.app->state.slot.with(
        [](const Slot& s) { return std::holds_alternative<slot::Stopped>(s); });
  }

  desktop::testing::TestApp t_;
};

TEST_F(PreferencesTest, AppInfoOfAnEmptySettingsFile) {
  desktop::testing::ScopedEnv env;
  env.set("APPIMAGE", std::nullopt);
  const Answer answer = call("app_info");
  ASSERT_TRUE(answer.ok);
  const std::string expected =
      R"({"version":"1.7.3","language":"system","server_url":null,"email":null,)"
      R"("local_root":null,"last_server_url":null,"autostart":false,"update_version":null,)"
      R"("device_name":)" +
      base::json::write_compact(bridge::device_name()) +
      R"(,"channel":"stable","notifications":true,"proxy_mode":"system","proxy_url":null,)"
      R"("links":)" +
      base::json::write_compact(links::links(*t_.app).to_json()) +
      R"(,"theme":"system","bandwidth_up_kbps":0,"bandwidth_down_kbps":0,"proxy_host":null,)"
      R"("proxy_port":null,"proxy_user":null,"proxy_has_password":false,"notify_shares":true,)"
      R"("notify_revoked":true,"notify_conflicts":true,"notify_errors":true,)"
      R"("notify_snooze_until_ms":null,"welcome_shown":true,"wiped":false,)"
      R"("share_review_dismissed_ms":null,"os":"linux","tray_available":true,"keychain_missing":)" +
      std::string(bridge::StartParts::standard().secret_service_missing() ? "true" : "false") +
      R"(,"linux_package":null,"preview":null})";
  EXPECT_EQ(base::json::write_compact(answer.value), expected);
  EXPECT_TRUE(stored().device_id.has_value());
}

TEST_F(PreferencesTest, AppInfoTellsWhetherTheAutostartEntryIsThere) {
  const std::optional<linux::AutostartEntry> entry = linux::AutostartEntry::of_session(*t_.paths);
  ASSERT_TRUE(entry.has_value());
  ASSERT_TRUE(entry->enable());
  EXPECT_EQ(*call("app_info").value.find("autostart"), Value(true));
  ASSERT_TRUE(entry->disable());
  EXPECT_EQ(*call("app_info").value.find("autostart"), Value(false));
}

TEST_F(PreferencesTest, AppInfoNamesThePreparedUpdate) {
  if (!update::testing::Minisign::available()) GTEST_SKIP() << "minisign is not installed";
  const update::testing::Minisign signer;
  ASSERT_TRUE(signer.made());
  auto key = update::UpdaterKey::from_config(signer.public_key_text());
  ASSERT_TRUE(key.has_value());
  t_.app->state.pending_update.with([&](std::optional<update::PreparedUpdate>& prepared) {
    prepared = update::PreparedUpdate{.version = "1.8.0", .key = *key};
  });
  EXPECT_EQ(*call("app_info").value.find("update_version"), Value("1.8.0"));
}

TEST_F(PreferencesTest, AppInfoShowsASnoozeOnlyWhileItLasts) {
  store({.notify_snooze_until_ms = kNowMs - 1});
  EXPECT_TRUE(call("app_info").value.find("notify_snooze_until_ms")->is_null());
  EXPECT_EQ(stored().notify_snooze_until_ms, kNowMs - 1);

  store({.notify_snooze_until_ms = kNowMs + kHourMs});
  EXPECT_EQ(*call("app_info").value.find("notify_snooze_until_ms"), Value(kNowMs + kHourMs));
}

TEST_F(PreferencesTest, AppInfoTellsOfAProxyPasswordButNeverShowsOne) {
  put_proxy_password("segreto-del-proxy");
  store({.proxy_mode = "manual",
         .proxy_url = "http://vecchio:parola@proxy.example:3128",
         .proxy_host = "proxy.example",
         .proxy_port = 3128,
         .proxy_user = "anna"});
  const Value info = call("app_info").value;
  const std::string text = base::json::write_compact(info);
  EXPECT_EQ(text.find("segreto"), std::string::npos) << text;
  EXPECT_EQ(text.find("parola"), std::string::npos) << text;
  EXPECT_EQ(*info.find("proxy_url")->as_string(), "http://proxy.example:3128");
  EXPECT_EQ(*info.find("proxy_has_password")->as_bool(), true);
  EXPECT_EQ(*info.find("proxy_user")->as_string(), "anna");

  t_.keyring->fail(LatchedKeyBackend::Op::kGet, "bloccato");
  EXPECT_EQ(*call("app_info").value.find("proxy_has_password")->as_bool(), false);
  t_.keyring->fail(LatchedKeyBackend::Op::kGet, std::nullopt);
  store({.proxy_mode = "none"});
  EXPECT_EQ(*call("app_info").value.find("proxy_has_password")->as_bool(), false);
}

TEST_F(PreferencesTest, EachPreferenceLandsInTheSettingsAsStoredOnlyWhenNotTheDefault) {
  struct Case {
    std::string_view command;
    Object args;
    Settings before;
    Settings after;
  };
  const Case cases[] = {
      {"set_language", {{"language", "en"}}, {}, {.language = "en"}},
      {"set_language", {{"language", "system"}}, {.language = "it"}, {}},
      {"set_language", {{"language", "IT"}}, {.language = "it"}, {}},
      {"set_theme", {{"theme", "dark"}}, {}, {.theme = "dark"}},
      {"set_theme", {{"theme", "system"}}, {.theme = "light"}, {}},
      {"set_notifications", {{"enabled", false}}, {}, {.notifications = false}},
      {"set_notifications", {{"enabled", true}}, {.notifications = false}, {}},
      {"set_notify_prefs",
       {{"shares", true}, {"revoked", false}, {"conflicts", true}, {"errors", false}},
       {.notify_shares = false, .notify_conflicts = false},
       {.notify_revoked = false, .notify_errors = false}},
      {"set_welcome_shown", {{"shown", false}}, {}, {.welcome_shown = false}},
      {"set_welcome_shown", {{"shown", true}}, {}, {.welcome_shown = true}},
      {"dismiss_share_review", {}, {}, {.share_review_dismissed_ms = kNowMs}},
      {"snooze_notifications",
       {{"untilMs", kNowMs + kHourMs}},
       {},
       {.notify_snooze_until_ms = kNowMs + kHourMs}},
      {"snooze_notifications",
       {{"untilMs", kNowMs + 72 * kHourMs}},
       {},
       {.notify_snooze_until_ms = kNowMs + 48 * kHourMs}},
      {"snooze_notifications",
       {{"untilMs", kNowMs}},
       {.notify_snooze_until_ms = kNowMs + kHourMs},
       {}},
      {"snooze_notifications", {{"untilMs", nullptr}}, {.notify_snooze_until_ms = kNowMs + 1}, {}},
      {"set_bandwidth",
       {{"upKbps", 5'000'000}, {"downKbps", 0}},
       {.bandwidth_down_kbps = 200},
       {.bandwidth_up_kbps = 1'000'000}},
      {"set_bandwidth",
       {{"upKbps", 0}, {"downKbps", 1'000'000}},
       {},
       {.bandwidth_down_kbps = 1'000'000}},
  };
  for (const Case& c : cases) {
    store(c.before);
    EXPECT_EQ(call(c.command, c.args), kNull) << c.command;
    EXPECT_EQ(stored(), c.after) << c.command << " " << base::json::write_compact(c.args);
  }
  engine::bandwidth::set_limits(0, 0);
}

TEST_F(PreferencesTest, BandwidthLimitsApplyToTheNextTransfer) {
  EXPECT_EQ(call("set_bandwidth", Object{{"upKbps", 5'000'000}, {"downKbps", 0}}), kNull);
  EXPECT_EQ(engine::bandwidth::limit(engine::bandwidth::Direction::kUpload), 1'000'000u);
  EXPECT_EQ(engine::bandwidth::limit(engine::bandwidth::Direction::kDownload), 0u);
  engine::bandwidth::set_limits(0, 0);
}

TEST_F(PreferencesTest, APreferenceThatCannotBeSavedAppliesNothing) {
  engine::bandwidth::set_limits(0, 0);
  t_.paths->config_ = std::nullopt;
  const Answer internal = failed(ServiceError::Kind::kInternal);
  EXPECT_EQ(call("set_bandwidth", Object{{"upKbps", 10}, {"downKbps", 20}}), internal);
  EXPECT_EQ(engine::bandwidth::limit(engine::bandwidth::Direction::kUpload), 0u);
  EXPECT_EQ(call("set_language", Object{{"language", "en"}}), internal);
  EXPECT_EQ(call("set_theme", Object{{"theme", "dark"}}), internal);
  EXPECT_EQ(call("set_proxy", Object{{"mode", "none"}}), internal);
  t_.ui->run_all();
  EXPECT_TRUE(t_.views->received().empty());
}

TEST_F(PreferencesTest, TheLanguageReachesTheServerRequestsAndTheTray) {
  EXPECT_EQ(call("set_language", Object{{"language", "en"}}), kNull);
  EXPECT_EQ(service::signin::client_options(std::nullopt).accept_language, "en");
  EXPECT_EQ(call("set_language", Object{{"language", "it"}}), kNull);
  EXPECT_EQ(service::signin::client_options(std::nullopt).accept_language, "it");
  t_.ui->run_all();
  EXPECT_FALSE(t_.views->received().empty());
  EXPECT_EQ(t_.views->received().back().name, "service-changed");
}

TEST_F(PreferencesTest, AProxyAddressNeedsItsOwnPortAndNoCredentials) {
  struct Case {
    std::string_view mode;
    Value url;
    std::optional<ServiceError::Kind> error;
    std::optional<std::string> stored_mode;
    std::optional<std::string> stored_url;
  };
  const Case cases[] = {
      {"manual", " http://proxy.example:3128 ", {}, "manual", "http://proxy.example:3128"},
      {"manual", "https://proxy.example:8443", {}, "manual", "https://proxy.example:8443"},
      {"manual", "http://proxy.example", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "http://proxy.example:80", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "https://proxy.example:443", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "socks5://proxy.example:1080", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "http://anna:segreto@proxy.example:3128", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "http://anna@proxy.example:3128", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", "   ", ServiceError::Kind::kInvalidUrl, {}, {}},
      {"manual", nullptr, ServiceError::Kind::kInvalidUrl, {}, {}},
      {"none", "http://proxy.example:3128", {}, "none", {}},
      {"system", "http://proxy.example:3128", {}, {}, {}},
      {"auto", nullptr, ServiceError::Kind::kInternal, {}, {}},
  };
  for (const Case& c : cases) {
    store({});
    const Answer answer = call("set_proxy", Object{{"mode", c.mode}, {"url", c.url}});
    const std::string label = std::string(c.mode) + " " + base::json::write_compact(c.url);
    EXPECT_EQ(answer, c.error ? failed(*c.error) : kNull) << label;
    EXPECT_EQ(stored().proxy_mode, c.stored_mode) << label;
    EXPECT_EQ(stored().proxy_url, c.stored_url) << label;
  }
  EXPECT_EQ(file_text().find("segreto"), std::string::npos);
}

TEST_F(PreferencesTest, TheProxyReachesTheServerRequests) {
  EXPECT_EQ(call("set_proxy", Object{{"mode", "manual"}, {"url", "http://proxy.example:3128"}}),
            kNull);
  EXPECT_EQ(service::signin::client_options(std::nullopt).proxy,
            http::ProxyMode::manual("http://proxy.example:3128"));
  EXPECT_EQ(call("set_proxy", Object{{"mode", "none"}}), kNull);
  EXPECT_EQ(service::signin::client_options(std::nullopt).proxy, http::ProxyMode::no_proxy());
  EXPECT_EQ(call("set_proxy", Object{{"mode", "system"}}), kNull);
  EXPECT_EQ(service::signin::client_options(std::nullopt).proxy, http::ProxyMode::automatic());
}

TEST_F(PreferencesTest, AKeyringThatDoesNotAnswerHoldsNeitherTheProxyCommandNorItsRestart) {
  put_proxy_password("segreto");
  store({.server_url = "https://archivio.invalid",
         .email = "anna@example.it",
         .local_root = t_.dir.at("radice")});
  t_.keyring->hold(LatchedKeyBackend::Op::kGet);
  auto answered = std::async(std::launch::async, [&] {
    return call("set_proxy_manual",
                Object{{"host", "proxy.example"}, {"port", 3128}, {"user", "anna"}});
  });
  // Answered while the keyring still holds every read.
  const bool in_time = answered.wait_for(base::testing::patience()) == std::future_status::ready;
  t_.keyring->release(LatchedKeyBackend::Op::kGet);
  EXPECT_TRUE(in_time);
  EXPECT_EQ(answered.get(), kNull);
  EXPECT_TRUE(service::testing::ServiceSetup::eventually([] {
    return service::signin::client_options(std::nullopt).proxy ==
           http::ProxyMode::manual("http://anna:segreto@proxy.example:3128");
  }));
  EXPECT_TRUE(service::testing::ServiceSetup::eventually([&] { return !service_stopped(); }));
  wait_for_starts();
  (void)bridge::stop(*t_.app).wait_for(std::chrono::seconds(30));
}

TEST_F(PreferencesTest, AProxyChangeRestartsTheServiceOnlyForAnAccount) {
  EXPECT_EQ(call("set_proxy", Object{{"mode", "none"}}), kNull);
  EXPECT_TRUE(service_stopped());

  store({.server_url = "https://archivio.invalid",
         .email = "anna@example.it",
         .local_root = t_.dir.at("radice")});
  EXPECT_EQ(call("set_proxy", Object{{"mode", "none"}}), kNull);
  EXPECT_FALSE(service_stopped());
  wait_for_starts();
  (void)bridge::stop(*t_.app).wait_for(std::chrono::seconds(30));
}

TEST_F(PreferencesTest, TheManualProxyPasswordGoesToTheKeyringOnly) {
  EXPECT_EQ(call("set_proxy_manual", Object{{"host", " proxy.example "},
                                            {"port", 3128},
                                            {"user", " anna "},
                                            {"password", "segreto-del-proxy"}}),
            kNull);
  EXPECT_EQ(proxy_password(), "segreto-del-proxy");
  const Settings s = stored();
  EXPECT_EQ(s.proxy_mode, "manual");
  EXPECT_EQ(s.proxy_host, "proxy.example");
  EXPECT_EQ(s.proxy_port, 3128);
  EXPECT_EQ(s.proxy_user, "anna");
  EXPECT_EQ(s.proxy_url, std::nullopt);
  EXPECT_EQ(file_text().find("segreto"), std::string::npos) << file_text();
  // The password is read off the calling thread.
  EXPECT_TRUE(service::testing::ServiceSetup::eventually([] {
    return service::signin::client_options(std::nullopt).proxy ==
           http::ProxyMode::manual("http://anna:segreto-del-proxy@proxy.example:3128");
  }));
  (void)settings::update(*t_.paths, [](Settings& s) { s.proxy_url = "http://altro:1"; });

  // A user without a password keeps the stored one.
  EXPECT_EQ(
      call("set_proxy_manual", Object{{"host", "proxy.example"}, {"port", 8080}, {"user", "anna"}}),
      kNull);
  EXPECT_EQ(proxy_password(), "segreto-del-proxy");
  EXPECT_EQ(stored().proxy_url, std::nullopt);

  // An empty password deletes it.
  EXPECT_EQ(
      call("set_proxy_manual",
           Object{{"host", "proxy.example"}, {"port", 8080}, {"user", "anna"}, {"password", ""}}),
      kNull);
  EXPECT_EQ(proxy_password(), std::nullopt);

  // Without a user the password is not kept, even one just given.
  EXPECT_EQ(call("set_proxy_manual",
                 Object{{"host", "proxy.example"}, {"port", 8080}, {"password", "nuovo"}}),
            kNull);
  EXPECT_EQ(proxy_password(), std::nullopt);
  EXPECT_EQ(stored().proxy_user, std::nullopt);
}

TEST_F(PreferencesTest, ABadProxyHostOrPortChangesNothing) {
  put_proxy_password("prima");
  store({.proxy_mode = "none"});
  struct Case {
    std::string_view host;
    std::uint16_t port;
  };
  const Case cases[] = {{"pro xy.example", 3128},
                        {"anna@proxy.example", 3128},
                        {"proxy.example/x", 3128},
                        {"proxy.example?x", 3128},
                        {"proxy.example#x", 3128},
                        {"   ", 3128},
                        {"", 3128},
                        {"proxy.example", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        call("set_proxy_manual",
             Object{{"host", c.host}, {"port", c.port}, {"user", "anna"}, {"password", "dopo"}}),
        failed(ServiceError::Kind::kInvalidUrl))
        << c.host << ":" << c.port;
  }
  EXPECT_EQ(proxy_password(), "prima");
  EXPECT_EQ(stored(), Settings{.proxy_mode = "none"});
}

TEST_F(PreferencesTest, AKeyringThatRefusesThePasswordLeavesTheSettings) {
  store({.proxy_mode = "none"});
  t_.keyring->fail(LatchedKeyBackend::Op::kSet, "bloccato");
  EXPECT_EQ(call("set_proxy_manual", Object{{"host", "proxy.example"},
                                            {"port", 3128},
                                            {"user", "anna"},
                                            {"password", "segreto"}}),
            failed(ServiceError::Kind::kKeychainUnavailable));
  EXPECT_EQ(stored(), Settings{.proxy_mode = "none"});
}

TEST_F(PreferencesTest, TestConnectionProbesTheLastArchiveAfterSignOut) {
  EXPECT_EQ(call("test_connection"), failed(ServiceError::Kind::kInvalidUrl));

  service::testing::SignInServer archive;
  archive.serve_server_info("1.0.0");
  store({.last_server_url = archive.url()});
  const Answer probed = call("test_connection");
  EXPECT_EQ(probed, kNull) << probed.envelope();
  // The signed-in account's archive comes first.
  store({.server_url = "http://127.0.0.1:1", .last_server_url = archive.url()});
  EXPECT_FALSE(call("test_connection").ok);
}

TEST_F(PreferencesTest, TestNotificationQuitAndOpenSettings) {
  store({.language = "it"});
  EXPECT_EQ(call("test_notification"), kNull);
  ASSERT_EQ(t_.notifier->shown().size(), 1u);
  EXPECT_EQ(t_.notifier->shown()[0].body,
            "Notifica di prova: le notifiche di Corvessa arrivano su questo computer.");

  ASSERT_TRUE(t_.tray->create_panel("Corvessa", [] {}));
  t_.tray->show_panel();
  EXPECT_EQ(call("open_settings"), kNull);
  t_.ui->run_all();
  EXPECT_FALSE(t_.tray->panel_visible());
  ASSERT_FALSE(t_.views->received().empty());
  EXPECT_EQ(t_.views->received().back(), (WebEvent{"navigate", "settings"}));

  EXPECT_EQ(call("quit_app"), kNull);
  EXPECT_TRUE(t_.ui->exit_asked());
}

}  // namespace
}  // namespace corvessa::desktop::commands
