/*
 * Runs the token session through an HttpSync client against a loopback server, with a scripted
 * store in place of the keyring. The tests build a Signed, whose stored access token is already
 * refused, so that a first request passes through refusal, renewal and repetition. They then
 * compare the requests the server received, the renewals the gate counted and what the store
 * holds. A fake clock drives the grace schedule and the resave interval without waiting, and
 * HeldRenewal stops a renewal halfway so that a sign-out can meet it.
 */
#include "http/session.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "http/http_sync.h"
#include "http/testing/loopback_server.h"
#include "http/testing/scripted_token_store.h"
#include "http/testing/token_gate.h"
#include "protocol/testing/fake_clock.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::Secret;
using protocol::StoredCredentials;
using protocol::testing::FakeClock;
using testing::LoopbackServer;
using testing::ScriptedTokenStore;
using testing::TokenGate;

constexpr std::string_view kApi = "/archivio/api/sync/v1";
constexpr const char* kSpaces = R"({"workspaces":[]})";

ClientOptions test_options() {
  ClientOptions options = ClientOptions::make("1.2.3", "Linux 6.1", "it-IT");
  // The loopback server is addressed over plain http, which has to be allowed explicitly.
  options.allow_loopback_http = true;
  options.timeout = 5s;
  return options;
}

// A personal client on a fake clock whose stored access token has expired.
struct Signed {
  // The credentials are saved while the gate's token is still good and expire() comes last, so the
  // token in the store is the one the server then refuses. The save made here counts in saves(),
  // which is why tests compare differences.
  explicit Signed(std::string prefix = "tok") : gate(server, std::string(kApi), prefix) {
    gate.serve("GET", "/workspaces", 200, kSpaces);
    store->save(credentials(gate.refresh_token()));
    client = std::move(*HttpSync::create(server.url("/archivio/"), test_options(), store, clock));
    gate.expire();
  }

  StoredCredentials credentials(std::string refresh, std::string email = "anna@example.it") {
    return {.server_url = server.url("/archivio"),
            .account_email = std::move(email),
            .device_id = "dev-0",
            .refresh_token = Secret(std::move(refresh)),
            .access_token = Secret(gate.access_token())};
  }

  // Counts refused requests as well, so a request repeated after a renewal adds two.
  int requests_to(std::string_view path) const {
    int n = 0;
    for (const auto& r : server.requests()) n += r.path == std::string(kApi) + std::string(path);
    return n;
  }

  // Declared first and so destroyed last, since the gate is built on it and the client talks to
  // it.
  LoopbackServer server;
  TokenGate gate;
  std::shared_ptr<ScriptedTokenStore> store = std::make_shared<ScriptedTokenStore>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::unique_ptr<HttpSync> client;
};

TEST(Session, ExpiredTokenIsRenewedOnceAndTheRequestRepeated) {
  Signed s;
  auto list = s.client->list_workspaces();
  ASSERT_TRUE(list) << protocol::to_string(list.error());
  EXPECT_EQ(s.gate.renewals(), 1);
  const auto sent = s.server.requests();
  // The refused request, the renewal and the repeated request, in this order.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-access-0");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer tok-access-1");
  const auto held = s.store->held();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->refresh_token.expose(), "tok-refresh-1");
  // Device id and refresh token come from the renewal, dev-0 becoming dev-1, while the account
  // e-mail below is carried over from the old record.
  EXPECT_EQ(held->device_id, "dev-1");
  EXPECT_EQ(held->account_email, "anna@example.it");
  EXPECT_EQ(s.client->credentials()->access_token, Secret("tok-access-1"));
}

// This reply ignores the token, so the repeated request is refused too. The session must stop
// there, after two requests and one renewal, or it would go on renewing for ever.
TEST(Session, SecondRefusalIsHandedBack) {
  Signed s;
  s.server.reply("GET", std::string(kApi) + "/account", 401,
                 R"({"error":{"code":"token_expired","message":"no"}})");
  auto account = s.client->account();
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().api_error()->code, ErrorCode::kTokenExpired);
  EXPECT_EQ(s.requests_to("/account"), 2);
  EXPECT_EQ(s.gate.renewals(), 1);
}

// The status is 401 as for an expired token; the code in the body decides that no renewal follows.
TEST(Session, OtherRefusalsRenewNothing) {
  Signed s;
  s.server.reply("GET", std::string(kApi) + "/account", 401,
                 R"({"error":{"code":"invalid_credentials","message":"no"}})");
  auto account = s.client->account();
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().api_error()->code, ErrorCode::kInvalidCredentials);
  EXPECT_EQ(s.gate.renewals(), 0);
}

// The refusal comes with an ordinary request here, not with a renewal, and still signs the session
// out.
TEST(Session, RevokedDeviceClearsTheStore) {
  Signed s;
  s.server.reply("GET", std::string(kApi) + "/account", 403,
                 R"({"error":{"code":"device_revoked","message":"revocato"}})");
  auto account = s.client->account();
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().api_error()->code, ErrorCode::kDeviceRevoked);
  EXPECT_FALSE(s.store->held());
  EXPECT_EQ(s.store->clears(), 1);
}

// The same code, now as the answer to the renewal, reaches the sign-out through
// after_refresh_error.
TEST(Session, RevokedDeviceAtRenewalClearsTheStore) {
  Signed s;
  s.gate.refuse_refresh(403, R"({"error":{"code":"device_revoked","message":"revocato"}})");
  EXPECT_FALSE(s.client->list_workspaces());
  EXPECT_FALSE(s.store->held());
}

// Holds the server's answer to the next renewal until `release`.
class HeldRenewal {
 public:
  explicit HeldRenewal(TokenGate& gate) {
    gate.on_refresh([this, released = released_] {
      // A promise takes a value only once, so one HeldRenewal serves a single renewal; a second
      // one would throw here.
      asked_.set_value();
      released.wait();
    });
  }
  // May be called once, as a promise gives out its future only once.
  void wait_until_asked() { asked_.get_future().wait(); }
  void release() { answer_.set_value(); }

 private:
  std::promise<void> asked_;
  std::promise<void> answer_;
  // Declared after answer_, because members are initialized in this order and this one takes its
  // future from there.
  std::shared_future<void> released_ = answer_.get_future().share();
};

// The sign-out arrives while the server still holds back its answer. The renewal then succeeds,
// but adopt finds signed_out_ set and returns the token without saving or keeping it.
TEST(Session, ARenewalEndingAfterASignOutKeepsAndSavesNothing) {
  Signed s;
  HeldRenewal held(s.gate);
  // The server signs out whatever token comes with the request.
  s.server.reply("POST", std::string(kApi) + "/auth/logout", 200, "{}");
  std::thread renewing([&] { (void)s.client->list_workspaces(); });
  held.wait_until_asked();

  EXPECT_TRUE(s.client->logout());
  // Read after the logout, so that only the late renewal could still change it.
  const int saves = s.store->saves();
  held.release();
  renewing.join();

  EXPECT_EQ(s.gate.renewals(), 1);
  EXPECT_EQ(s.store->saves(), saves);
  EXPECT_FALSE(s.store->held());
  EXPECT_FALSE(s.client->credentials());
}

// The renewal in progress still ends with a token, but closing the session keeps the request from
// being repeated. The single request to /workspaces is the one refused at the start.
TEST(Session, AClosedSessionSendsNothingMoreEvenWithATokenInHand) {
  Signed s;
  HeldRenewal held(s.gate);
  protocol::SyncApi::Result<protocol::WorkspaceList> list;
  std::thread renewing([&] { list = s.client->list_workspaces(); });
  held.wait_until_asked();

  s.client->close();
  held.release();
  renewing.join();
  ASSERT_FALSE(list);
  EXPECT_EQ(s.requests_to("/workspaces"), 1);
  // Nor does any other client of the session.
  const std::size_t sent = s.server.requests().size();
  // The workspace client can still be made; its first call fails without a request.
  auto space = s.client->workspace("7");
  ASSERT_TRUE(space);
  EXPECT_FALSE((*space)->list_tree(std::nullopt));
  EXPECT_EQ(s.server.requests().size(), sent);
  EXPECT_FALSE(s.store->held());
}

TEST(Session, ASignedOutSessionNeverPicksUpTheNextSignIn) {
  Signed s;
  s.client->forget_credentials();
  // The same account signs in again through the same keyring entry.
  s.store->save(s.credentials(s.gate.refresh_token()));
  const std::size_t sent = s.server.requests().size();

  auto list = s.client->list_workspaces();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), ClientError::api({.code = ErrorCode::kInvalidRefreshToken,
                                            .message = "nessuna credenziale salvata"}));
  EXPECT_FALSE(s.client->credentials());
  // These calls must fail locally too, as the unchanged request count shows.
  EXPECT_FALSE(s.client->web_handoff("/conto", 1s));
  EXPECT_EQ(s.client->legal_status(), std::nullopt);
  EXPECT_EQ(s.server.requests().size(), sent);
  // The one clear belongs to the sign-out; the failures after it left the new record alone.
  EXPECT_EQ(s.store->clears(), 1);
  EXPECT_TRUE(s.store->held());
}

// A thread either waits for the renewal and finds a token unlike its refused one, or starts late
// and takes the new token from memory. With either timing the count stays at one.
TEST(Session, ThreadsMeetingAnExpiredTokenShareOneRenewal) {
  Signed s;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] { succeeded += s.client->list_workspaces().has_value(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded, kThreads);
  EXPECT_EQ(s.gate.renewals(), 1);
}

// The code invalid_request is neither repeated on the schedule nor a sign-out, so the error comes
// back unchanged. The waiters read generation 0 before their requests and find 1 with an error
// stored. A thread that began after the failure would read 1 and renew again, which is why all of
// them must be under way before it ends.
TEST(Session, WaitersGetTheFailedRenewalsErrorWithoutAskingAgain) {
  Signed s;
  s.gate.refuse_refresh(400, R"({"error":{"code":"invalid_request","message":"x"}})");
  // A slow renewal, so that every thread has sent its request meanwhile.
  s.gate.on_refresh([] { std::this_thread::sleep_for(300ms); });
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<ClientError> errors;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto list = s.client->list_workspaces();
      std::lock_guard lock(mutex);
      if (!list) errors.push_back(list.error());
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(errors.size(), std::size_t{kThreads});
  for (const ClientError& error : errors) EXPECT_EQ(error, errors.front());
  EXPECT_EQ(s.gate.renewals(), 1);
}

// One fixed answer to every renewal, with the attempts it should lead to and a check of the error
// the caller gets.
struct GraceCase {
  std::string name;
  int status;
  std::string body;
  // The clock jumps this far during the attempt at 25 s.
  std::uint64_t slow_attempt_ms = 0;
  // Clock readings in milliseconds at which the attempts reach the server, the first at 0.
  std::vector<std::uint64_t> attempts_at;
  std::function<void(const ClientError&)> check;
};

class Grace : public ::testing::TestWithParam<GraceCase> {};

TEST_P(Grace, RepeatsOnlyWhatTheServerDidNotDecide) {
  const GraceCase& c = GetParam();
  Signed s;
  s.gate.refuse_refresh(c.status, c.body);
  std::mutex mutex;
  std::vector<std::uint64_t> at;
  s.gate.on_refresh([&] {
    // The callback runs while the test's own thread is blocked in list_workspaces, so it is called
    // from another thread.
    std::lock_guard lock(mutex);
    at.push_back(s.clock->monotonic_ms());
    // Imitates an attempt that takes long. With 30 001 ms it ends at 55 001 ms, past
    // kGraceLimitMs, and the attempt due at 45 s is not made.
    if (at.back() == 25'000) s.clock->advance_ms(c.slow_attempt_ms);
  });
  auto list = s.client->list_workspaces();
  ASSERT_FALSE(list);
  EXPECT_EQ(at, c.attempts_at);
  c.check(list.error());
  EXPECT_TRUE(s.store->held()) << "server trouble is no sign-out";
}

// The first attempt followed by the five marks of kGraceMarksMs.
const std::vector<std::uint64_t> kFullSchedule{0, 2'000, 5'000, 12'000, 25'000, 45'000};

INSTANTIATE_TEST_SUITE_P(
    Schedule, Grace,
    ::testing::Values(
        GraceCase{.name = "BareGatewayError",
                  .status = 503,
                  .body = "",
                  .attempts_at = kFullSchedule,
                  .check =
                      [](const ClientError& e) {
                        // A 503 without a body also carries the maintenance code, but its message
                        // starts with "HTTP 5", which makes it repeatable. After the last attempt
                        // it is handed back unchanged.
                        EXPECT_EQ(e.api_error()->code, ErrorCode::kMaintenance);
                      }},
        GraceCase{.name = "SlowAttemptEndsTheSchedule",
                  .status = 503,
                  .body = "",
                  .slow_attempt_ms = 30'001,
                  .attempts_at = {0, 2'000, 5'000, 12'000, 25'000},
                  .check = [](const ClientError&) {}},
        GraceCase{.name = "InternalErrorBecomesANetworkError",
                  .status = 500,
                  .body = R"({"error":{"code":"internal","message":"guasto"}})",
                  .attempts_at = kFullSchedule,
                  .check =
                      [](const ClientError& e) {
                        // The code's display name and the server's message are joined behind the
                        // prefix, so callers see a connection problem and the credentials stay.
                        EXPECT_EQ(e, ClientError::network("refresh_server_error: Internal guasto"));
                      }},
        GraceCase{
            .name = "MaintenanceNoticeIsADecision",
            .status = 503,
            .body = R"({"error":{"code":"maintenance","message":"manutenzione"}})",
            .attempts_at = {0},
            .check =
                [](const ClientError& e) { EXPECT_EQ(e.api_error()->message, "manutenzione"); }},
        GraceCase{.name = "RateLimitIsADecision",
                  .status = 429,
                  .body = "",
                  .attempts_at = {0},
                  .check =
                      [](const ClientError& e) {
                        // Without a body the status alone gives this code, which is_repeatable
                        // does not list, so one attempt is made.
                        EXPECT_EQ(e.api_error()->code, ErrorCode::kRateLimited);
                      }}),
    [](const auto& info) { return info.param.name; });

// The server expects a token the session does not hold, and store_behind puts it in the store as
// another instance would. The first renewal is refused, reload finds the other token, and the
// second succeeds. The e-mail in the saved record shows that adopt built on the stored one.
TEST(Session, RefusedRefreshTokenRetriesOnceWithANewerStoredOne) {
  Signed s;
  s.gate.set_refresh_token("tok-refresh-other");
  s.store->store_behind(s.credentials("tok-refresh-other", "altra@example.it"));
  auto list = s.client->list_workspaces();
  ASSERT_TRUE(list) << protocol::to_string(list.error());
  EXPECT_EQ(s.gate.renewals(), 2);
  const auto held = s.store->held();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->account_email, "altra@example.it");
  EXPECT_EQ(held->refresh_token.expose(), "tok-refresh-1");
}

// Reloading gives the same token that was just refused, so there is no second attempt and the
// refusal stands as a sign-out.
TEST(Session, RefusedRefreshTokenWithTheSameStoredOneSignsOut) {
  Signed s;
  s.gate.set_refresh_token("tok-refresh-other");
  auto list = s.client->list_workspaces();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().api_error()->code, ErrorCode::kInvalidRefreshToken);
  EXPECT_EQ(s.gate.renewals(), 1);
  EXPECT_FALSE(s.store->held());
}

// The new client has nothing in memory and must load first. The failed load comes back as a
// keychain error, and the stored credentials survive it.
TEST(Session, UnansweringKeyringIsNoRefusal) {
  Signed s;
  s.gate.set_refresh_token("tok-refresh-other");
  s.store->fail_loads("bloccato");
  auto fresh = HttpSync::create(s.server.url("/archivio/"), test_options(), s.store, s.clock);
  auto list = (*fresh)->list_workspaces();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), ClientError::keychain("bloccato"));
  s.store->fail_loads(std::nullopt);
  EXPECT_TRUE(s.store->held());
}

// An empty store gives the same error as a session that has signed out, before any request leaves.
TEST(Session, NoStoredCredentials) {
  Signed s;
  s.store->clear();
  auto fresh = HttpSync::create(s.server.url("/archivio/"), test_options(), s.store, s.clock);
  auto list = (*fresh)->list_workspaces();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), ClientError::api({.code = ErrorCode::kInvalidRefreshToken,
                                            .message = "nessuna credenziale salvata"}));
  EXPECT_EQ(s.server.requests().size(), 0u);
}

// The save fails at 0 ms. The request at 10 000 ms makes no new save, and the one at 31 000 ms,
// past the interval of 30 000 ms, does.
TEST(Session, FailedSaveIsRetriedAtMostEveryThirtySeconds) {
  Signed s;
  s.store->fail_saves(true);
  const int before = s.store->saves();
  // The request succeeds with the renewed token although that token could not be saved.
  ASSERT_TRUE(s.client->list_workspaces());
  EXPECT_TRUE(s.client->keychain_failed());
  EXPECT_EQ(s.store->saves(), before + 1);
  s.clock->advance_ms(10'000);
  ASSERT_TRUE(s.client->list_workspaces());
  EXPECT_EQ(s.store->saves(), before + 1);
  s.clock->advance_ms(21'000);
  s.store->fail_saves(false);
  ASSERT_TRUE(s.client->list_workspaces());
  EXPECT_EQ(s.store->saves(), before + 2);
  EXPECT_FALSE(s.client->keychain_failed());
}

// Because the last save failed, renew does not reload, and the usable token put in the store goes
// untried. The two renewals are the first, accepted, and the second, refused; the refusal then
// clears the store.
TEST(Session, RefusedRenewalAfterAFailedSaveDoesNotAskTheKeyring) {
  Signed s;
  s.store->fail_saves(true);
  ASSERT_TRUE(s.client->list_workspaces());
  s.gate.expire();
  s.gate.set_refresh_token("tok-refresh-other");
  s.store->store_behind(s.credentials("tok-refresh-other"));
  ASSERT_FALSE(s.client->list_workspaces());
  EXPECT_EQ(s.gate.renewals(), 2);
  EXPECT_FALSE(s.store->held());
}

struct WipeCase {
  std::string name;
  bool supported;
  ErrorCode code;
  std::optional<std::string> raw_code;
};

class WipeOrder : public ::testing::TestWithParam<WipeCase> {};

// Both cases get the same order. Without remote wipe it becomes an unknown error that keeps the
// server's code as raw code, and no wipe is requested.
TEST_P(WipeOrder, IsBelievedOnlyFromAServerWithRemoteWipe) {
  Signed s;
  s.client->set_device_wipe_supported(GetParam().supported);
  // Served behind the gate's token check, so the order arrives only after the expired token has
  // been renewed.
  s.gate.serve("GET", "/account", 403, R"({"error":{"code":"device_wipe","message":"w"}})");
  auto account = s.client->account();
  ASSERT_FALSE(account);
  const protocol::ApiError* api = account.error().api_error();
  EXPECT_EQ(api->code, GetParam().code);
  EXPECT_EQ(api->origin ? api->origin->raw_code : std::nullopt, GetParam().raw_code);
  EXPECT_EQ(s.client->wipe_requested(), GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WipeOrder,
    ::testing::Values(WipeCase{"Supported", true, ErrorCode::kDeviceWipe, std::nullopt},
                      WipeCase{"Unsupported", false, ErrorCode::kUnknown, "device_wipe"}),
    [](const auto& info) { return info.param.name; });

// Collects log lines and error texts from four failures: a server error on the request, server
// trouble during a renewal, a refused refresh token and an unreachable server. None of them may
// contain any part of a token.
TEST(Session, TokensNeverReachLogsOrErrorTexts) {
  std::mutex mutex;
  std::vector<std::string> lines;
  set_logger([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  std::vector<std::string> texts;
  {
    // The prefix becomes part of each token of the gate, so one text search finds any of them.
    Signed s("SEGRETO7x");
    ASSERT_TRUE(s.client->list_workspaces());
    s.gate.serve("GET", "/account", 500, R"({"error":{"code":"internal","message":"guasto"}})");
    texts.push_back(protocol::to_string(s.client->account().error()));
    s.gate.expire();
    s.gate.refuse_refresh(500, R"({"error":{"code":"internal","message":"guasto"}})");
    texts.push_back(protocol::to_string(s.client->account().error()));
    // Comes last for this client, because the refusal signs it out and later calls would no longer
    // reach the server.
    s.gate.refuse_refresh(401, R"({"error":{"code":"invalid_refresh_token","message":"no"}})");
    texts.push_back(protocol::to_string(s.client->account().error()));
  }
  // Nothing listens on this port, so the failure arises in the transport while a request with a
  // token is in hand.
  auto gone =
      HttpSync::create("http://127.0.0.1:" + std::to_string(testing::unused_port()), test_options(),
                       std::make_shared<ScriptedTokenStore>(
                           StoredCredentials{.server_url = "x",
                                             .refresh_token = Secret("SEGRETO7x-refresh"),
                                             .access_token = Secret("SEGRETO7x-access")}));
  texts.push_back(protocol::to_string((*gone)->account().error()));
  // The logger refers to locals of this test and must be removed before they go.
  set_logger(nullptr);
  ASSERT_EQ(texts.size(), 4u);
  for (const std::string& text : texts)
    EXPECT_EQ(text.find("SEGRETO7x"), std::string::npos) << text;
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("SEGRETO7x"), std::string::npos) << line;
}

}  // namespace
}  // namespace corvessa::http
