/*
 * Runs the sign-in commands by name against a local server that plays the archive. The tests check
 * the JSON answer, the pending sign-in, the keyring and the requests that reached the archive.
 * Replies are set per path before the command that needs them, so the order of serve and
 * run_command matters. browser_login blocks until the browser returns, so its tests run it on a
 * second thread, then cancel it, replace it or play the browser, and wait for a limited time
 * before they take the answer.
 */
#include "desktop/commands/signin.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/json.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/test_app.h"
#include "service/testing/service_setup.h"
#include "service/testing/signin_server.h"

namespace corvessa::desktop::commands {
namespace {

using namespace std::chrono_literals;
using service::testing::ServiceSetup;
using service::testing::SignInServer;
using testing::run_command;

constexpr std::string_view kEmail = "anna@example.it";

// The argument is a piece of JSON pasted between two fields: it must end with a comma, or be empty
// for an archive without a reset address. Doubled braces stand for single ones in the result.
std::string server_info(std::string_view reset_field) {
  return fmt::format(
      R"({{"api_version":"1","server_version":"1.25.0","min_client_version":"1.0.0",)"
      R"("features":["tus"],"auth_methods":[],{})"
      R"("upload":{{"tus_endpoint":"/tus","max_chunk_size":1048576}},)"
      R"("longpoll_max_wait_s":30,"tenant_name":"Studio Rossi"}})",
      reset_field);
}

class SignInCommandsTest : public ::testing::Test {
 protected:
  std::optional<PendingLogin> pending() {
    // The lambda returns by value, so the tests compare a copy outside with(); reset_url and
    // registered do the same.
    return t.app->state.pending_login.with([](auto& value) { return value; });
  }
  std::optional<std::string> reset_url() {
    return t.app->state.reset_url.with([](auto& value) { return value; });
  }
  void serve(std::string_view path, int status, std::string body) {
    // The server information is asked for with GET, everything else here with POST. A later reply
    // for the same path takes the place of the earlier one.
    archive.server.reply(path == "/server-info" ? "GET" : "POST",
                         std::string(SignInServer::kApiPath) + std::string(path), status,
                         std::move(body));
  }
  // The arguments of a sign-in command for the test's archive as a user might
  // type it: blanks around, a trailing slash.
  std::string typed(std::string_view more = "") const {
    // Extra fields must begin with a comma. The tests expect archive.url() without blanks and
    // slash in the results, so each use also checks that the address is tidied.
    return fmt::format(R"({{"url":" {}/ ","email":" {} "{}}})", archive.url(), kEmail, more);
  }
  std::optional<std::string> keyring_secret() const {
    // The account in the keyring is address, blank, e-mail, both in their tidied form; a secret
    // stored under the typed form would not be found.
    return t.keyring->secret(std::string(app_config::kIdentifier),
                             archive.url() + " " + std::string(kEmail));
  }

  // Declared before the app and so destroyed after it: the archive is still there while the app is
  // taken down.
  SignInServer archive;
  desktop::testing::TestApp t;
};

TEST_F(SignInCommandsTest, TheResetAddressIsThatOfTheLastArchiveProbedSuccessfully) {
  serve("/server-info", 200, server_info(R"("password_reset_url":"https://studio.example.it/r",)"));
  const Answer probed = run_command(t.app, "check_server", typed());
  ASSERT_TRUE(probed.ok) << probed.envelope();
  // The page gets a digest of the server information: the upload and long-poll fields of the reply
  // are not in it.
  EXPECT_EQ(base::json::write_compact(probed.value),
            R"({"tenant_name":"Studio Rossi","auth_methods":[],)"
            R"("password_reset_url":"https://studio.example.it/r","min_client_version":"1.0.0",)"
            R"("client_supported":true,"browser_login":false})");
  EXPECT_EQ(reset_url(), "https://studio.example.it/r");

  serve("/server-info", 503, "");
  EXPECT_FALSE(run_command(t.app, "check_server", typed()).ok);
  // A failed probe says nothing about the archive, so the address from the first one stays.
  EXPECT_EQ(reset_url(), "https://studio.example.it/r");

  serve("/server-info", 200, server_info(""));
  EXPECT_TRUE(run_command(t.app, "check_server", typed()).ok);
  // This reply succeeds without the field, and that does clear the address.
  EXPECT_EQ(reset_url(), std::nullopt);
}

TEST_F(SignInCommandsTest, AnOlderProbeThatEndsLateLeavesTheNewerResetAddress) {
  // Must outlive the future below, whose destructor waits for a thread that still talks to this
  // server.
  SignInServer slow;
  slow.server.on("GET", std::string(SignInServer::kApiPath) + "/server-info",
                 [](const httplib::Request&, httplib::Response& response) {
                   // The older probe starts first and is answered after 1 s; the newer starts at
                   // about 200 ms and is done long before. The pause also lets the older one take
                   // the lower number, without which the roles would be swapped.
                   std::this_thread::sleep_for(1s);
                   response.set_content(
                       server_info(R"("password_reset_url":"https://vecchio.example.it/r",)"),
                       "application/json");
                 });
  serve("/server-info", 200, server_info(R"("password_reset_url":"https://studio.example.it/r",)"));

  auto older = std::async(std::launch::async, [&] {
    return run_command(t.app, "check_server", fmt::format(R"({{"url":"{}"}})", slow.url()));
  });
  // The user corrects the address while the first probe still waits.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(run_command(t.app, "check_server", typed()).ok);
  // The older probe still succeeds for its own caller; it only no longer sets the reset address.
  EXPECT_TRUE(older.get().ok);
  EXPECT_EQ(reset_url(), "https://studio.example.it/r");
}

TEST_F(SignInCommandsTest, APasswordSignInKeepsTheAccountForTheSetupAndNotInTheSettings) {
  // substr(1) cuts the opening brace of the tokens object, so that the result field can be put in
  // front of the others.
  serve("/auth/login", 200, R"({"result":"tokens",)" + archive.tokens_json().substr(1));
  const Answer answer = run_command(t.app, "login", typed(R"(,"password":" segreto ")"));
  ASSERT_TRUE(answer.ok) << answer.envelope();
  EXPECT_TRUE(base::json::write_compact(answer.value)
                  .starts_with(R"({"result":"logged_in","account":{"email":"anna@example.it",)"))
      << answer.envelope();

  // Compared with the tidied address and e-mail, although the command was given both with blanks
  // around them.
  EXPECT_EQ(pending(), (PendingLogin{.server_url = archive.url(), .email = std::string(kEmail)}));
  EXPECT_TRUE(keyring_secret().has_value());
  // The password goes as typed; the e-mail trimmed.
  const auto sent = archive.requests_to("/auth/login");
  ASSERT_EQ(sent.size(), 1u);
  const auto body = base::json::parse(sent[0].body);
  ASSERT_TRUE(body) << sent[0].body;
  EXPECT_EQ(*body->find("password")->as_string(), " segreto ");
  EXPECT_EQ(*body->find("email")->as_string(), kEmail);
  const settings::Settings stored = settings::load(*t.paths);
  EXPECT_EQ(stored.server_url, std::nullopt);
  EXPECT_EQ(stored.email, std::nullopt);
}

TEST_F(SignInCommandsTest, ASecondFactorSignInKeepsTheAccountOnlyOnceTheCodeIsAccepted) {
  // Another account is already pending, so that a value left alone can be told from one that was
  // never set.
  const PendingLogin earlier{.server_url = "https://altro.example.it", .email = "bruno@example.it"};
  t.app->state.pending_login.with([&](auto& value) { value = earlier; });
  serve("/auth/login", 200,
        R"({"result":"two_factor_required","challenge_id":"ch-1","methods":["totp"],)"
        R"("expires_in_s":300})");
  const Answer challenged = run_command(t.app, "login", typed(R"(,"password":"segreto")"));
  ASSERT_TRUE(challenged.ok) << challenged.envelope();
  // An answer with ok although nobody is signed in yet: the page gets the challenge, without the
  // expiry that the archive sent along.
  EXPECT_EQ(base::json::write_compact(challenged.value),
            R"({"result":"two_factor_required","challenge_id":"ch-1","methods":["totp"]})");
  // Being asked for a code changes neither the pending sign-in nor the keyring.
  EXPECT_EQ(pending(), earlier);
  EXPECT_FALSE(keyring_secret().has_value());

  serve("/auth/2fa", 200, archive.tokens_json());
  const Answer verified =
      run_command(t.app, "verify_two_factor",
                  typed(R"(,"challengeId":"ch-1","method":"totp","code":" 123 456\t")"));
  ASSERT_TRUE(verified.ok) << verified.envelope();
  EXPECT_EQ(pending(), (PendingLogin{.server_url = archive.url(), .email = std::string(kEmail)}));
  EXPECT_TRUE(keyring_secret().has_value());
  const auto sent = archive.requests_to("/auth/2fa");
  ASSERT_EQ(sent.size(), 1u);
  const auto body = base::json::parse(sent[0].body);
  ASSERT_TRUE(body) << sent[0].body;
  // The blank in front and the tab behind are gone, the inner blank is kept as typed.
  EXPECT_EQ(*body->find("code")->as_string(), "123 456");
  EXPECT_EQ(*body->find("challenge_id")->as_string(), "ch-1");
}

TEST_F(SignInCommandsTest, AFailedSignInChangesNothing) {
  const PendingLogin earlier{.server_url = "https://altro.example.it", .email = "bruno@example.it"};
  t.app->state.pending_login.with([&](auto& value) { value = earlier; });
  serve("/auth/login", 401, R"({"error":{"code":"invalid_credentials","message":"no"}})");
  const Answer refused = run_command(t.app, "login", typed(R"(,"password":"sbagliata")"));
  EXPECT_TRUE(
      refused.envelope().starts_with(R"({"err":{"kind":"server","code":"invalid_credentials")"))
      << refused.envelope();
  EXPECT_EQ(pending(), earlier);

  // Refused before the archive or the keyring is asked anything.
  const std::size_t requests = archive.server.requests().size();
  // Plain http to a remote host is refused as insecure_url, and an address of nothing but blanks
  // as invalid_url.
  EXPECT_EQ(run_command(t.app, "login",
                        R"({"url":"http://archivio.example.it","email":"a@b.it",)"
                        R"("password":"x"})")
                .envelope(),
            R"({"err":{"kind":"insecure_url"}})");
  EXPECT_EQ(run_command(t.app, "resume_login", R"({"url":"  ","email":"a@b.it"})").envelope(),
            R"({"err":{"kind":"invalid_url"}})");
  EXPECT_EQ(archive.server.requests().size(), requests);
  // A resumed sign-in reads the keyring, but with a bad address it does not get that far.
  EXPECT_EQ(t.keyring->started(service::testing::LatchedKeyBackend::Op::kGet), 0);
  EXPECT_EQ(pending(), earlier);
}

TEST_F(SignInCommandsTest, AResumedSignInNeedsCredentialsOfTheSameArchive) {
  // The keyring holds nothing for this e-mail yet, so the user has to sign in anew and nothing
  // becomes pending.
  EXPECT_EQ(run_command(t.app, "resume_login",
                        fmt::format(R"({{"url":"{}","email":"bruno@example.it"}})", archive.url()))
                .envelope(),
            R"({"err":{"kind":"login_required"}})");
  EXPECT_EQ(pending(), std::nullopt);

  // Stored with a trailing slash: the same archive.
  protocol::StoredCredentials stored{
      .server_url = archive.url() + "/",
      .account_email = std::string(kEmail),
      .device_id = "dev-7",
      .refresh_token = protocol::Secret(archive.gate.refresh_token()),
      .access_token = protocol::Secret(archive.gate.access_token())};
  // Put straight into the keyring under the same two keys that keyring_secret reads; resume_login
  // must look there for the typed address.
  t.keyring->put(std::string(app_config::kIdentifier), archive.url() + " " + std::string(kEmail),
                 base::json::write_compact(base::json::to_value(stored)));
  const Answer resumed = run_command(t.app, "resume_login", typed());
  ASSERT_TRUE(resumed.ok) << resumed.envelope();
  // The pending address is the one tidied from the arguments, not the stored one with its slash.
  EXPECT_EQ(pending(), (PendingLogin{.server_url = archive.url(), .email = std::string(kEmail)}));
}

// The browser sign-in's pieces, read from the address the browser was given.
struct SignInPage {
  // Has to come back unchanged in the callback, which ties the browser's return to this attempt.
  std::string state;
  // The local port on which the attempt listens for the browser.
  int port = 0;

  static SignInPage from(std::string_view url) {
    const auto param = [&](std::string_view name) {
      // Takes the first "name=" in the address, even inside a longer name. The value runs to the
      // next & or to the end and keeps its escapes.
      const std::size_t at = url.find(std::string(name) + "=");
      if (at == std::string_view::npos) return std::string();
      const std::string_view rest = url.substr(at + name.size() + 1);
      return std::string(rest.substr(0, rest.find('&')));
    };
    // "http%3A%2F%2F127.0.0.1%3A<port>%2Fcallback"
    const std::string redirect = param("redirect_uri");
    const std::size_t colon = redirect.rfind("%3A") + 3;
    return {.state = param("state"),
            .port = std::stoi(redirect.substr(colon, redirect.find("%2F", colon) - colon))};
  }
};

class BrowserSignInTest : public SignInCommandsTest {
 protected:
  std::future<Answer> sign_in(std::string url = "https://archivio.example.it") {
    // The address is captured by value, as the parameter is gone when this returns. The fixture is
    // captured by pointer and stays valid, because the future waits for the thread when it is
    // destroyed.
    return std::async(std::launch::async, [this, url] {
      return run_command(t.app, "browser_login", fmt::format(R"({{"url":"{}"}})", url));
    });
  }
  bool opened(std::size_t count) {
    // Polls, since the other thread opens the browser in its own time. browser_login registers its
    // flag before it opens the address, so once this is true the flag is in place.
    return ServiceSetup::eventually([&] { return t.opener->opened().size() >= count; });
  }
  std::shared_ptr<std::atomic<bool>> registered() {
    return t.app->state.browser_cancel.with([](auto& flag) { return flag; });
  }

  const std::string cancelled = R"({"err":{"kind":"browser_login_cancelled"}})";
};

TEST_F(BrowserSignInTest, CancellingEndsTheWaitingSignIn) {
  // With no attempt waiting, cancelling succeeds and leaves nothing behind: the sign-in started
  // next still waits.
  EXPECT_EQ(run_command(t.app, "cancel_browser_login").envelope(), R"({"ok":null})");

  std::future<Answer> waiting = sign_in();
  ASSERT_TRUE(opened(1));
  EXPECT_TRUE(t.opener->opened()[0].starts_with("https://archivio.example.it/app-desktop/accesso?"))
      << t.opener->opened()[0];
  ASSERT_NE(registered(), nullptr);

  EXPECT_EQ(run_command(t.app, "cancel_browser_login").envelope(), R"({"ok":null})");
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get().envelope(), cancelled);
  // The cancel command took the flag out itself; the attempt's destructor then found null and had
  // nothing to clear.
  EXPECT_EQ(registered(), nullptr);
  EXPECT_EQ(pending(), std::nullopt);
  // The queue is run before looking, or a window request still waiting in it would go unnoticed.
  t.ui->run_all();
  EXPECT_TRUE(t.windows->requests().empty());
}

TEST_F(BrowserSignInTest, ANewerSignInSupersedesTheOneWaiting) {
  std::future<Answer> first = sign_in();
  ASSERT_TRUE(opened(1));
  std::future<Answer> second = sign_in();
  // By the time the second address is opened, registering the second attempt has already raised
  // the first one's flag.
  ASSERT_TRUE(opened(2));

  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get().envelope(), cancelled);
  // The first attempt's clean-up left the second one's flag in place.
  const auto flag = registered();
  ASSERT_NE(flag, nullptr);
  EXPECT_FALSE(flag->load());
  // Still waiting after 300 ms: the end of the first attempt did not take the second one along.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);

  EXPECT_EQ(run_command(t.app, "cancel_browser_login").envelope(), R"({"ok":null})");
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get().envelope(), cancelled);
  EXPECT_EQ(registered(), nullptr);
}

TEST_F(BrowserSignInTest, ABrowserThatCannotBeStartedFailsAtOnce) {
  t.opener->fail_to_start();
  std::future<Answer> attempt = sign_in();
  // The answer comes without any callback: the attempt gives up before it starts to wait.
  ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(attempt.get().envelope(), R"({"err":{"kind":"browser_login_failed"}})");
  // The early return also runs the registration's destructor, which clears the field.
  EXPECT_EQ(registered(), nullptr);
}

TEST_F(BrowserSignInTest, TheArchiveNamesTheAccountAndTheMainWindowIsRaised) {
  serve("/auth/exchange", 200, archive.tokens_json());
  // The local archive's address is needed here, because the code is exchanged for tokens there.
  std::future<Answer> attempt = sign_in(archive.url());
  ASSERT_TRUE(opened(1));
  const SignInPage page = SignInPage::from(t.opener->opened()[0]);

  httplib::Client browser("127.0.0.1", page.port);
  // The test plays the browser: it calls the attempt's local port with the state from the opened
  // address and a made-up code.
  const auto returned = browser.Get(fmt::format("/callback?state={}&code=codice-1", page.state));
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->status, 200);

  ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
  const Answer answer = attempt.get();
  ASSERT_TRUE(answer.ok) << answer.envelope();
  // The command was given no e-mail; this one comes from the archive's reply to the exchange.
  EXPECT_EQ(pending(), (PendingLogin{.server_url = archive.url(), .email = std::string(kEmail)}));
  EXPECT_TRUE(keyring_secret().has_value());
  EXPECT_EQ(registered(), nullptr);
  t.ui->run_all();
  // The order counts: attention is asked for a window that has already been restored, shown and
  // focused.
  EXPECT_EQ(t.windows->requests(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main",
                                      "request_attention main"}));
}

}  // namespace
}  // namespace corvessa::desktop::commands
