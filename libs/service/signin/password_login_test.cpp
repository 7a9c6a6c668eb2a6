/*
 * Drives login, verify_two_factor, resume_login and map_err against a scripted server and token
 * store, and checks the outcome, what the store holds and which requests arrived. A test scripts
 * the sign-in reply before it calls, while the archive answers the account read without further
 * setup. New tokens pass through the store's save and read-back before the account is asked for,
 * so a missing account request shows where a sign-in stopped. Warnings and errors are searched for
 * in a log kept in the fixture's own folder.
 */
#include "service/signin/password_login.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "base/json/json.h"
#include "http/testing/scripted_token_store.h"
#include "platform/testing/temp_dir.h"
#include "protocol/api_error.h"
#include "service/log/logfile.h"
#include "service/signin/map_err.h"
#include "service/signin/save_checked.h"
#include "service/testing/signin_server.h"

namespace corvessa::service::signin {
namespace {

using http::testing::ScriptedTokenStore;
using protocol::Secret;
using protocol::StoredCredentials;
using testing::SignInServer;

// Differs from the built-in client in system and version, so the User-Agent of a request tells
// which of the two sent it.
const protocol::DeviceInfo kThisDevice{.device_id = "d1",
                                   .name = "portatile",
                                   .os = protocol::OsKind::kMacos,
                                   .os_version = "14.2",
                                   .client_version = "2.0.1"};

class SignInTest : public ::testing::Test {
 protected:
  // Must come before any call under test, since log() dereferences the current log path without
  // checking it.
  void SetUp() override { ASSERT_TRUE(logfile::init(dir_.at("logs"))); }

  std::string log() const {
    std::ifstream in(*logfile::current());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void serve_login(const std::string& body) {
    archive_.server.reply("POST", std::string(SignInServer::kApiPath) + "/auth/login", 200, body);
  }

  // Declared first and so destroyed last: the log folder outlives the server and the store.
  platform::testing::TempDir dir_;
  SignInServer archive_;
  std::shared_ptr<ScriptedTokenStore> store_ = std::make_shared<ScriptedTokenStore>();
};

TEST_F(SignInTest, APasswordSignInStoresTheCredentialsAndReadsTheAccount) {
  // tokens_json() is a whole object; substr(1) drops its opening brace, so its members continue
  // the object begun here with "result".
  serve_login(R"({"result":"tokens",)" + archive_.tokens_json().substr(1));
  auto outcome = login(archive_.url(), "anna@example.it", Secret("segreto"), kThisDevice, store_);
  ASSERT_TRUE(outcome) << outcome.error().to_compact_json();
  ASSERT_NE(outcome->logged_in(), nullptr);
  EXPECT_EQ(outcome->logged_in()->email, "anna@example.it");

  const std::optional<StoredCredentials> held = store_->held();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->server_url, archive_.url());
  EXPECT_EQ(held->account_email, "anna@example.it");
  // The id kept is not the "d1" of kThisDevice.
  EXPECT_EQ(held->device_id, "dev-7");
  EXPECT_EQ(held->refresh_token, Secret(archive_.gate.refresh_token()));

  // The sign-in speaks for the device; the account read for the built-in client.
  const auto sent = archive_.requests_to("/auth/login");
  // An assertion, not an expectation, because sent[0] below would read past the end of an empty
  // list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("User-Agent"), "Corvessa/2.0.1 (macos 14.2)");
  EXPECT_EQ(sent[0].header("X-Client-Version"), "2.0.1");
  EXPECT_NE(sent[0].body.find("\"segreto\""), std::string::npos);
  const auto read = archive_.requests_to("/account");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].header("User-Agent"), "Corvessa/1.7.3 (linux)");

  const std::string body = base::json::write_compact(outcome->to_json());
  EXPECT_TRUE(body.starts_with(R"({"result":"logged_in","account":{"email":"anna@example.it",)"))
      << body;
  const base::json::Value parsed = outcome->to_json();
  // The prefix check above leaves the tail open; the count proves that "result" and "account" are
  // the sole top-level members.
  EXPECT_EQ(parsed.as_object()->size(), 2u);
}

TEST_F(SignInTest, ASecondFactorChallengeStoresNothing) {
  serve_login(R"({"result":"two_factor_required","challenge_id":"ch-1",)"
              R"("methods":["totp","recovery_code"],"expires_in_s":300})");
  auto outcome = login(archive_.url(), "anna@example.it", Secret("segreto"), kThisDevice, store_);
  ASSERT_TRUE(outcome);
  // The server's "expires_in_s" is absent: the outcome carries just the challenge id and the
  // methods, in the order received.
  EXPECT_EQ(base::json::write_compact(outcome->to_json()),
            R"({"result":"two_factor_required","challenge_id":"ch-1",)"
            R"("methods":["totp","recovery_code"]})");
  EXPECT_EQ(store_->saves(), 0);
  // A challenge brings no tokens, so there is no account to read yet.
  EXPECT_TRUE(archive_.requests_to("/account").empty());
}

TEST_F(SignInTest, TheSecondFactorCompletesTheSignInAsTheBuiltInClient) {
  // Here the reply is the bare token object, without the "result" member that the login reply
  // needs to tell tokens from a challenge.
  archive_.server.reply("POST", std::string(SignInServer::kApiPath) + "/auth/2fa", 200,
                        archive_.tokens_json());
  auto account =
      verify_two_factor(archive_.url(), "anna@example.it", "ch-1",
                        protocol::TwoFactorMethod::kRecoveryCode, Secret("123456"), store_);
  ASSERT_TRUE(account) << account.error().to_compact_json();
  EXPECT_EQ(account->display_name, "Anna");
  ASSERT_TRUE(store_->held());
  EXPECT_EQ(store_->held()->account_email, "anna@example.it");
  const auto sent = archive_.requests_to("/auth/2fa");
  ASSERT_EQ(sent.size(), 1u);
  // verify_two_factor takes no DeviceInfo, so the request carries the built-in client's identity
  // even when the password step spoke for another device.
  EXPECT_EQ(sent[0].header("User-Agent"), "Corvessa/1.7.3 (linux)");
  EXPECT_NE(sent[0].body.find("\"recovery_code\""), std::string::npos);
}

TEST_F(SignInTest, AKeyringThatKeepsOnlyAMemoryCopyStillSignsIn) {
  serve_login(R"({"result":"tokens",)" + archive_.tokens_json().substr(1));
  // The save is reported as failed, yet the store still returns the credentials. save_checked
  // finds the same refresh token on reading back, so it warns and lets the sign-in go on.
  store_->fail_saves(true);
  auto outcome = login(archive_.url(), "anna@example.it", Secret("s"), kThisDevice, store_);
  ASSERT_TRUE(outcome);
  EXPECT_NE(log().find("AVVISO portachiavi: accesso non salvato, valido fino alla chiusura "
                       "dell'app (D130)"),
            std::string::npos);
}

TEST_F(SignInTest, AStoreThatKeepsNothingFailsTheSignIn) {
  serve_login(R"({"result":"tokens",)" + archive_.tokens_json().substr(1));
  // Now the read-back fails, so save_checked returns the keychain error, whatever the save
  // reported.
  store_->fail_loads("portachiavi bloccato");
  auto outcome = login(archive_.url(), "anna@example.it", Secret("s"), kThisDevice, store_);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), ServiceError(ServiceError::Kind::kKeychain));
  EXPECT_NE(log().find("ERRORE credenziali non conservate nemmeno in memoria"), std::string::npos);
  // The account is read after the credentials are known to be held, so this failure ends the
  // sign-in before that request.
  EXPECT_TRUE(archive_.requests_to("/account").empty());
}

TEST_F(SignInTest, RefusalsAndBadAddressesBecomeServiceErrors) {
  archive_.server.reply("POST", std::string(SignInServer::kApiPath) + "/auth/login", 401,
                        R"({"error":{"code":"invalid_credentials","message":"no"}})");
  auto refused = login(archive_.url(), "anna@example.it", Secret("s"), kThisDevice, store_);
  ASSERT_FALSE(refused);
  // server() is null for errors that did not come from a server reply, hence the assertion before
  // it is dereferenced.
  ASSERT_NE(refused.error().server(), nullptr);
  EXPECT_EQ(refused.error().server()->code, protocol::ErrorCode::kInvalidCredentials);
  EXPECT_EQ(store_->saves(), 0);

  // Plain http to this host is refused with an error of its own kind, distinct from a server's
  // refusal.
  auto insecure = login("http://archivio.example", "a@b.it", Secret("s"), kThisDevice, store_);
  EXPECT_EQ(insecure.error(), ServiceError(ServiceError::Kind::kInsecureUrl));
}

TEST_F(SignInTest, AStoredSignInResumesOnlyForItsOwnServer) {
  struct Case {
    std::string stored;
    std::string asked;
    bool resumes;
  };
  const std::string url = archive_.url();
  // Trailing slashes do not count on either side, so url + "/" matches url, and url matches url +
  // "//". A further path does count: url + "/altro" is another server.
  for (const Case& c : {Case{url + "/", url, true}, Case{url, url + "//", true},
                        Case{url + "/altro", url, false}}) {
    auto store = std::make_shared<ScriptedTokenStore>(
        StoredCredentials{.server_url = c.stored,
                          .account_email = "anna@example.it",
                          .device_id = "dev-7",
                          .refresh_token = Secret(archive_.gate.refresh_token()),
                          .access_token = Secret(archive_.gate.access_token())});
    // The archive's request list grows across the cases, so a refusal is judged by the count not
    // moving rather than by an empty list.
    const std::size_t before = archive_.requests_to("/account").size();
    auto account = resume_login(c.asked, store);
    EXPECT_EQ(account.has_value(), c.resumes) << c.stored << " / " << c.asked;
    if (!c.resumes) {
      EXPECT_EQ(account.error(), ServiceError(ServiceError::Kind::kLoginRequired));
      EXPECT_EQ(archive_.requests_to("/account").size(), before);
    }
  }
  // An empty store gives the same error as credentials of another server, so callers handle both
  // by asking for a login.
  auto empty = resume_login(url, std::make_shared<ScriptedTokenStore>());
  EXPECT_EQ(empty.error(), ServiceError(ServiceError::Kind::kLoginRequired));
}

TEST_F(SignInTest, ATimeOutMeansTheServerDoesNotAnswer) {
  const ServiceError mapped =
      map_err(archive_.url(), protocol::ClientError::network("Operation timeout after 15000 ms"));
  // The timeout is recognised within a general network error; the caller gets a fixed kind, and
  // the original text survives in the log.
  EXPECT_EQ(mapped, ServiceError(ServiceError::Kind::kServerNotResponding));
  EXPECT_NE(log().find("AVVISO accesso: nessuna risposta dal server (errore di rete: Operation "
                       "timeout after 15000 ms)"),
            std::string::npos)
      << log();
}

TEST_F(SignInTest, ATooOldClientLearnsTheMinimumFromTheServer) {
  // Builds an error without min_version, which makes map_err look to the server for the minimum.
  const auto too_old = [] {
    return protocol::ClientError::api(
        protocol::ApiError{.code = protocol::ErrorCode::kClientTooOld});
  };
  // Without server information the minimum stays unknown.
  EXPECT_EQ(map_err(archive_.url(), too_old()), ServiceError(ServiceError::ClientTooOld{""}));
  archive_.serve_server_info("2.4.0");
  EXPECT_EQ(map_err(archive_.url(), too_old()), ServiceError(ServiceError::ClientTooOld{"2.4.0"}));
  // The server still offers "2.4.0", but a minimum named in the error itself wins, giving "3.0".
  auto named = protocol::ApiError{.code = protocol::ErrorCode::kClientTooOld, .min_version = "3.0"};
  EXPECT_EQ(map_err(archive_.url(), protocol::ClientError::api(named)),
            ServiceError(ServiceError::ClientTooOld{"3.0"}));
}

}  // namespace
}  // namespace corvessa::service::signin
