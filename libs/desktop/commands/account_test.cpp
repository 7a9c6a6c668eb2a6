/*
 * Runs the account commands by name, as the page would, against a TestApp and checks both the JSON
 * answer and the side effects: what the opener was asked to open, what the fake keyring holds and
 * what the service slot contains. The link tests seed the settings or the state first, since those
 * decide which hosts are allowed. The keyring tests share a fixture that makes one save fail and
 * then repairs the keyring, leaving credentials that only the process holds. One further test does
 * the same against a real keyring and is skipped without its session.
 */
#include "desktop/commands/account.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "desktop/bridge/config.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/test_app.h"
#include "http/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "service/signin/keychain_token_store.h"
#include "service/signin/system_keychain.h"
#include "service/testing/fake_secret_service.h"
#include "service/testing/latched_key_backend.h"
#include "service/testing/private_bus.h"

namespace corvessa::desktop::commands {
namespace {

using service::ServiceError;
using service::testing::FakeSecretService;
using service::testing::LatchedKeyBackend;
using service::testing::PrivateBus;
using testing::run_command;

TEST(SiteServerTest, AGivenServerWinsUnlessItIsBlank) {
  desktop::testing::TestApp t;
  EXPECT_EQ(site_server(*t.app, std::nullopt), "");
  (void)settings::update(*t.paths,
                         [](settings::Settings& s) { s.server_url = "https://studio.example.it"; });
  EXPECT_EQ(site_server(*t.app, std::nullopt), "https://studio.example.it");
  // A blank text counts as no server, so the setting from above answers again.
  EXPECT_EQ(site_server(*t.app, " \t"), "https://studio.example.it");
  // Not trimmed: the site address does that.
  EXPECT_EQ(site_server(*t.app, " altro.example.it "), " altro.example.it ");
}

// The input has an acceptance address that the expected text leaves out, and acceptable_use comes
// out under "rules".
TEST(LegalPagesTest, TheMapNamesThePagesAsTheUiDoes) {
  const protocol::LegalUrls urls{.terms = "https://a.it/t",
                                 .privacy = "https://a.it/p",
                                 .cookies = "https://a.it/c",
                                 .acceptable_use = "https://a.it/u",
                                 .acceptance = "https://a.it/accetta"};
  EXPECT_EQ(base::json::write_compact(legal_page_map(urls)),
            R"({"cookie":"https://a.it/c","privacy":"https://a.it/p","rules":"https://a.it/u",)"
            R"("terms":"https://a.it/t"})");
}

TEST(LegalPagesTest, EveryFailureAnswersNull) {
  desktop::testing::TestApp t;
  // No server at all: nothing to ask.
  EXPECT_EQ(run_command(t.app, "legal_pages", R"({"server":null})").envelope(), R"({"ok":null})");
  EXPECT_EQ(run_command(t.app, "legal_pages", R"({"server":"  "})").envelope(), R"({"ok":null})");

  // An archive that is not https is never asked.
  http::testing::LoopbackServer archive;
  // The archive has a reply ready, so the empty request list below shows that the address was
  // turned down before anything was sent, not that the exchange failed.
  archive.reply("GET", "/api/sync/v1/server-info", 200, "{}");
  EXPECT_EQ(run_command(t.app, "legal_pages", fmt::format(R"({{"server":"{}"}})", archive.url()))
                .envelope(),
            R"({"ok":null})");
  EXPECT_TRUE(archive.requests().empty());

  // A server that does not answer, configured or given.
  const std::string silent = fmt::format("https://127.0.0.1:{}", http::testing::unused_port());
  EXPECT_EQ(
      run_command(t.app, "legal_pages", fmt::format(R"({{"server":"{}"}})", silent)).envelope(),
      R"({"ok":null})");
  (void)settings::update(*t.paths, [&](settings::Settings& s) { s.server_url = silent; });
  // The empty server makes site_server take the silent address from the settings, which covers the
  // configured half.
  EXPECT_EQ(run_command(t.app, "legal_pages", R"({"server":""})").envelope(), R"({"ok":null})");
}

TEST(OpenLegalPageTest, OpensWhatAnArchiveGaveOrThePolicyAllowsOnly) {
  struct Case {
    std::string_view url;
    bool opened;
  };
  // The first host is allowed because the settings name it, the second by the policy although no
  // setting does, and the third only because its exact address is in the seeded list. The next
  // host has none of these, and the remaining cases fail the https and credentials check before
  // any host is looked at.
  const Case cases[] = {
      {"https://studio.example.it/privacy", true},
      {"https://www.corvessa.it/privacy", true},
      {"https://legale.example.com/privacy", true},
      {"https://altrove.example.com/privacy", false},
      {"http://studio.example.it/privacy", false},
      {"https://anna@studio.example.it/privacy", false},
      {"https://anna:x@studio.example.it/privacy", false},
      {"https://anna@legale.example.com/privacy", false},
      {"javascript:alert(1)", false},
      {"/privacy", false},
  };
  for (const Case& c : cases) {
    desktop::testing::TestApp t;
    (void)settings::update(
        *t.paths, [](settings::Settings& s) { s.server_url = "https://studio.example.it"; });
    // What an archive gave as its legal pages opens on any host.
    t.app->state.legal_urls.with([](auto& urls) {
      // The second entry carries a user name: its case must still be refused, which shows that
      // being on the list does not outweigh the credentials check.
      urls = {"https://legale.example.com/privacy", "https://anna@legale.example.com/privacy"};
    });
    EXPECT_EQ(run_command(t.app, "open_legal_page", fmt::format(R"({{"url":"{}"}})", c.url)).value,
              base::json::Value(c.opened))
        << c.url;
    // The answer alone would not show a page opened by mistake, so the opener's record must hold
    // exactly this address or nothing.
    EXPECT_EQ(t.opener->opened(),
              c.opened ? std::vector<std::string>{std::string(c.url)} : std::vector<std::string>{})
        << c.url;
  }
  desktop::testing::TestApp t;
  // The address is one the policy allows, so the false below comes from the browser that did not
  // start and not from a refusal.
  t.opener->fail_to_start();
  EXPECT_EQ(
      run_command(t.app, "open_legal_page", R"({"url":"https://www.corvessa.it/t"})").envelope(),
      R"({"ok":false})");
}

TEST(OpenLegalAcceptanceTest, AnUnsafeAcceptancePageFallsBackToTheArchiveSite) {
  struct Case {
    std::string_view args;
    std::optional<std::string_view> opened;
  };
  // The settings name no server here, so the archive's host is known only through the "server"
  // argument. That lets the first case open its own url, while the refused ones end at the site
  // built from the server, with spaces and the trailing slash gone. The last two have no usable
  // url and no https site to fall back on, so nothing opens and the answer is false.
  const Case cases[] = {
      {R"({"server":"studio.example.it","url":"https://studio.example.it/termini?x=1"})",
       "https://studio.example.it/termini?x=1"},
      {R"({"server":" studio.example.it/ ","url":"http://studio.example.it/termini"})",
       "https://studio.example.it"},
      {R"({"server":"studio.example.it","url":"https://a:b@studio.example.it/t"})",
       "https://studio.example.it"},
      {R"({"server":"studio.example.it","url":"https://altrove.example.com/t"})",
       "https://studio.example.it"},
      {R"({"server":"studio.example.it","url":"https://legale.example.com/accetta"})",
       "https://legale.example.com/accetta"},
      {R"({"server":"studio.example.it","url":null})", "https://studio.example.it"},
      {R"({"server":"http://studio.example.it","url":null})", std::nullopt},
      {R"({"server":null,"url":"ftp://studio.example.it"})", std::nullopt},
  };
  for (const Case& c : cases) {
    desktop::testing::TestApp t;
    // Lets the case on the legale host open its own url, although neither the server argument nor
    // the settings name that host.
    t.app->state.legal_urls.with([](auto& urls) { urls = {"https://legale.example.com/accetta"}; });
    EXPECT_EQ(run_command(t.app, "open_legal_acceptance", c.args).value,
              base::json::Value(c.opened.has_value()))
        << c.args;
    EXPECT_EQ(t.opener->opened(), c.opened ? std::vector<std::string>{std::string(*c.opened)}
                                           : std::vector<std::string>{})
        << c.args;
  }
  desktop::testing::TestApp t;
  t.opener->fail_to_start();
  // There is no "url" key at all, so the target is the archive's site; it is a valid target, and
  // the answer is false only because the browser fails.
  EXPECT_EQ(
      run_command(t.app, "open_legal_acceptance", R"({"server":"studio.example.it"})").envelope(),
      R"({"ok":false})");
}

TEST(OpenPasswordResetTest, OpensTheArchivesResetPageEvenBeforeAnySignIn) {
  desktop::testing::TestApp t;
  // No reset page has been announced yet: the answer is null, the same as after a successful
  // opening, so the opener has to be looked at as well.
  EXPECT_EQ(run_command(t.app, "open_password_reset").envelope(), R"({"ok":null})");
  EXPECT_TRUE(t.opener->opened().empty());

  // A host that no setting names yet: the user who forgot the password has
  // never signed in.
  t.app->state.reset_url.with([](auto& url) { url = "https://studio.example.it/reset"; });
  EXPECT_EQ(run_command(t.app, "open_password_reset").envelope(), R"({"ok":null})");
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>{"https://studio.example.it/reset"});

  t.app->state.reset_url.with([](auto& url) { url = "http://studio.example.it/reset"; });
  EXPECT_EQ(run_command(t.app, "open_password_reset").envelope(), R"({"ok":null})");
  // Still the single page opened before, so the http address was refused even though the archive
  // announced it.
  EXPECT_EQ(t.opener->opened().size(), 1u);
}

// Holds an app with a fake keyring that can be told to fail, and helpers that set up an unsaved
// sign-in or a failed start and read the result back.
class KeychainCommandsTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kEmail = "anna@example.it";

  // The account signed in, its credentials kept only by the process: the
  // keyring refused them.
  void sign_in_unsaved() {
    // The settings name no account, so this pending login is what the commands find as the current
    // one.
    t.app->state.pending_login.with([&](auto& login) {
      login = PendingLogin{.server_url = server_, .email = std::string(kEmail)};
    });
    keyring->fail(LatchedKeyBackend::Op::kSet, "portachiavi bloccato");
    bridge::token_store(*t.app, server_, kEmail)->save(credentials());
    // The refusal covers the one save above and is lifted at once: the keyring would accept a save
    // from here on, yet the credentials are still only in the process until a command saves them
    // again.
    keyring->fail(LatchedKeyBackend::Op::kSet, std::nullopt);
  }
  protocol::StoredCredentials credentials() const {
    return {.server_url = server_,
            .account_email = std::string(kEmail),
            .device_id = "dev-1",
            .refresh_token = protocol::Secret("r-1"),
            .access_token = protocol::Secret("a-1")};
  }
  // Asks the fake keyring itself, since the token store could also answer from the process's
  // memory. The entry is filed under the app's identifier and the server and email joined by one
  // space.
  std::optional<std::string> kept_secret() const {
    return keyring->secret(std::string(app_config::kIdentifier),
                           server_ + " " + std::string(kEmail));
  }
  void fail_start(ServiceError::Kind kind) {
    t.app->state.slot.with([&](Slot& slot) { slot = ServiceError(kind); });
  }
  // Gives nullopt whenever the slot holds anything but an error, so comparing with nullopt checks
  // that no failed start is left.
  std::optional<ServiceError> start_error() {
    return t.app->state.slot.with([](const Slot& slot) -> std::optional<ServiceError> {
      const auto* error = std::get_if<ServiceError>(&slot);
      return error != nullptr ? std::optional(*error) : std::nullopt;
    });
  }
  std::string status() {
    return base::json::write_compact(run_command(t.app, "keychain_status").value);
  }

  // Declared before `keyring`, whose initializer reads t.keyring; members are built in the order
  // of their declaration.
  desktop::testing::TestApp t;
  std::shared_ptr<LatchedKeyBackend> keyring = t.keyring;
  // What the process knows of a keyring entry outlives the test: each test
  // has an account of its own.
  static inline std::atomic<int> accounts_made{0};
  const std::string server_ = fmt::format("https://studio.example.it/{}", ++accounts_made);
};

// Adds only a suite name of its own, by which the tests that need a real keyring can be selected
// or left out.
class RealKeyringCommandsTest : public KeychainCommandsTest {};

TEST_F(KeychainCommandsTest, TheStatusTellsWhetherTheAccountReachedTheKeyring) {
  platform::testing::TempDir folder;
  std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  FakeSecretService secrets({.collection = true});
  ASSERT_TRUE(secrets.started());

  // The two fields have different sources: `state` comes from the secret service on the private
  // bus, `saved` from the account's token store over the fake keyring. The failed save therefore
  // turns only `saved`, and the state stays "locked".
  EXPECT_EQ(status(), R"({"state":"locked","saved":true})");
  sign_in_unsaved();
  EXPECT_EQ(status(), R"({"state":"locked","saved":false})");
}

TEST_F(KeychainCommandsTest, ARetrySavesTheKeptCredentialsAndRestartsAServiceTheKeyringStopped) {
  sign_in_unsaved();
  fail_start(ServiceError::Kind::kKeychainUnavailable);

  EXPECT_EQ(run_command(t.app, "keychain_fix", R"({"action":"retry"})").envelope(),
            R"({"ok":"done"})");
  // The secret must be in the keyring and the remembered failure cleared; the first alone would
  // leave the status saying unsaved.
  EXPECT_TRUE(kept_secret().has_value());
  EXPECT_FALSE(bridge::token_store(*t.app, server_, kEmail)->last_save_failed());
  // The settings name no account, so the new start ends stopped at once.
  EXPECT_EQ(start_error(), std::nullopt);

  // A start that failed for another reason is not the keyring's to retry.
  fail_start(ServiceError::Kind::kNetwork);
  EXPECT_EQ(run_command(t.app, "keychain_fix", R"({"action":"retry"})").envelope(),
            R"({"ok":"done"})");
  // The command still answers "done" because the save went through, but the network error stays in
  // the slot, which shows that no new start replaced it.
  EXPECT_EQ(start_error(), ServiceError(ServiceError::Kind::kNetwork));
}

TEST_F(KeychainCommandsTest, ARepairTheUserDismissedChangesNothing) {
  platform::testing::TempDir folder;
  std::optional<PrivateBus> bus = PrivateBus::start(folder.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  // With no collection there is something to create, so the command has to raise a prompt, which
  // this fake answers as a user closing it would.
  FakeSecretService secrets({.collection = false, .answer = FakeSecretService::Answer::kDismissed});
  ASSERT_TRUE(secrets.started());
  sign_in_unsaved();
  fail_start(ServiceError::Kind::kKeychainUnavailable);

  EXPECT_EQ(run_command(t.app, "keychain_fix", R"({"action":"create"})").envelope(),
            R"({"ok":"dismissed"})");
  EXPECT_EQ(secrets.prompts(), 1);
  // The keyring would accept a save by now, so the missing secret shows that the command returned
  // before saving; the unchanged error on the next line shows that it did not restart the service
  // either.
  EXPECT_EQ(kept_secret(), std::nullopt);
  EXPECT_EQ(start_error(), ServiceError(ServiceError::Kind::kKeychainUnavailable));
}

// Needs the private keyring that the "keyring" test label starts.
TEST_F(RealKeyringCommandsTest, KeptCredentialsReachTheRepairedKeyring) {
  if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
  }
  EXPECT_EQ(status(), R"({"state":"ok","saved":true})");

  sign_in_unsaved();
  // Swapped only after the sign-in, because the failed save needs the fake keyring. The status
  // below still says unsaved: the process remembers the failure for the account, whichever keyring
  // is behind it.
  t.app->keyring = std::make_shared<service::signin::SystemKeychain>();
  EXPECT_EQ(status(), R"({"state":"ok","saved":false})");
  // Already unlocked: no prompt, and the kept credentials go into the keyring.
  EXPECT_EQ(run_command(t.app, "keychain_fix", R"({"action":"unlock"})").envelope(),
            R"({"ok":"done"})");
  EXPECT_EQ(status(), R"({"state":"ok","saved":true})");

  // A second keychain object reads the entry without the app, so credentials held only in the
  // process's memory cannot pass for stored ones.
  service::signin::SystemKeychain system;
  auto stored =
      system.get(std::string(app_config::kIdentifier), server_ + " " + std::string(kEmail));
  ASSERT_TRUE(stored) << stored.error();
  // The check before this one catches a failed lookup; this one catches a lookup that worked but
  // found no entry.
  ASSERT_TRUE(stored->has_value());
  EXPECT_NE(stored->value().find("\"r-1\""), std::string::npos);
  // Unlike the fake, this keyring can outlast the process, while the account counter starts again
  // at 1 in each run, so an entry left behind could meet a later test under the same name.
  EXPECT_TRUE(
      system.remove(std::string(app_config::kIdentifier), server_ + " " + std::string(kEmail)));
}

}  // namespace
}  // namespace corvessa::desktop::commands
