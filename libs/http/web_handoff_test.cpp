/*
 * Checks how a sync client turns the archive's reply to a handoff request into an address to open
 * or a HandoffFallback. In the table test each case scripts one reply on a local server, calls
 * web_handoff once, and compares the outcome and the request the server received. The tests after
 * it cover what a scripted reply can't express: a target refused before sending, an answer slower
 * than the limit, a port with no listener, and a token store without credentials.
 */
#include "http/web_handoff.h"

#include <gtest/gtest.h>

#include <thread>

#include "http/http_sync.h"
#include "http/testing/signed_in_client.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using Kind = HandoffFallback::Kind;
using testing::SignedInClient;

constexpr const char* kHandoffPath = "/archivio/api/v1/desktop/web-handoff";

// A case sets either `url` or `fallback`. `url` picks the branch in the test, and without it
// `fallback` is dereferenced unchecked, so a case with neither is invalid. `status` stays 200
// unless set, and `log_text` is compared for fallbacks only.
struct HandoffCase {
  std::string name;
  int status = 200;
  // "{origin}" stands for the archive's own origin.
  std::string body;
  // The address expected back, or the fallback and its log text.
  std::optional<std::string> url;
  std::optional<HandoffFallback> fallback;
  std::string log_text;
};

// The table is built before a test's server exists, so the origin can be filled in only inside the
// test body. Only the first "{origin}" is replaced, 8 being its length; text without it comes back
// unchanged, which lets the foreign addresses pass through as written.
std::string with_origin(std::string text, const std::string& origin) {
  if (const auto at = text.find("{origin}"); at != std::string::npos) {
    text.replace(at, 8, origin);
  }
  return text;
}

class Handoff : public ::testing::TestWithParam<HandoffCase> {};

TEST_P(Handoff, GivesTheAddressOrTheReasonToOpenThePagePlainly) {
  const HandoffCase& c = GetParam();
  SignedInClient archive;
  const std::string origin = archive.server.url();
  archive.server.reply("POST", kHandoffPath, c.status, with_origin(c.body, origin));

  const auto answer = archive.client->web_handoff("/cartelle/Foto", 5s);
  if (c.url) {
    // The streamed text is evaluated only when the assertion fails, so error() is never called on
    // a successful answer.
    ASSERT_TRUE(answer) << answer.error().log_text();
    EXPECT_EQ(*answer, with_origin(*c.url, origin));
  } else {
    ASSERT_FALSE(answer) << *answer;
    // Compares kind, reason and status together, so a reason that should have been dropped, or a
    // status set for another kind, fails here too.
    EXPECT_EQ(answer.error(), *c.fallback);
    EXPECT_EQ(answer.error().log_text(), c.log_text);
  }
  const auto sent = archive.requests();
  // One request in every case, the 401 replies included: a token renewal or a repeated attempt
  // would raise the count.
  ASSERT_EQ(sent.size(), 1u);
  // The body is compared as text, not as parsed JSON, so added spaces or another field would fail
  // the test.
  EXPECT_EQ(sent[0].body, R"({"target":"/cartelle/Foto"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-access-0");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("X-Client-Version"), "1.2.3");
}

// The cases pin which part of a reply decides. A two-factor code wins over the status, 401 or 400
// alike, and may stand in `error` or `reason`; an excluded account in `reason` wins over
// handoff_disabled in `error`. Either field may be text or an object with a `code`. A disabled
// reason is kept as "piano_base_2" but dropped when it has a blank or 41 characters, leaving the
// kind unchanged. A 403 or 401 without a known code becomes kHttpError with its status, while the
// 422 case has an empty body. The names must be unique and alphanumeric, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Answers, Handoff,
    ::testing::Values(
        HandoffCase{.name = "SameOrigin",
                    .body = R"({"url":"{origin}/entra?t=abc"})",
                    .url = "{origin}/entra?t=abc"},
        HandoffCase{.name = "OtherHost",
                    .body = R"({"url":"http://localhost:1/entra"})",
                    .fallback = HandoffFallback{.kind = Kind::kForeignUrl},
                    .log_text = "errore: indirizzo di un altro sito"},
        HandoffCase{.name = "OtherScheme",
                    .body = R"({"url":"https://127.0.0.1:1/entra"})",
                    .fallback = HandoffFallback{.kind = Kind::kForeignUrl},
                    .log_text = "errore: indirizzo di un altro sito"},
        HandoffCase{.name = "OtherPort",
                    .body = R"({"url":"http://127.0.0.1:1/entra"})",
                    .fallback = HandoffFallback{.kind = Kind::kForeignUrl},
                    .log_text = "errore: indirizzo di un altro sito"},
        HandoffCase{.name = "NoUrl",
                    .body = R"({})",
                    .fallback = HandoffFallback{.kind = Kind::kBadResponse},
                    .log_text = "errore: risposta non valida"},
        HandoffCase{.name = "UrlNotText",
                    .body = R"({"url":7})",
                    .fallback = HandoffFallback{.kind = Kind::kBadResponse},
                    .log_text = "errore: risposta non valida"},
        HandoffCase{.name = "RelativeUrl",
                    .body = R"({"url":"/entra"})",
                    .fallback = HandoffFallback{.kind = Kind::kBadResponse},
                    .log_text = "errore: risposta non valida"},
        HandoffCase{.name = "DisabledWithReason",
                    .status = 403,
                    .body = R"({"error":"handoff_disabled","reason":"piano_base_2"})",
                    .fallback = HandoffFallback{.kind = Kind::kDisabled, .reason = "piano_base_2"},
                    .log_text = "funzione disattivata (piano_base_2)"},
        HandoffCase{.name = "DisabledWithAReasonWithABlank",
                    .status = 403,
                    .body = R"({"error":{"code":"handoff_disabled"},"reason":"piano base"})",
                    .fallback = HandoffFallback{.kind = Kind::kDisabled},
                    .log_text = "funzione disattivata"},
        HandoffCase{
            .name = "DisabledWithATooLongReason",
            .status = 403,
            .body = R"({"error":"handoff_disabled","reason":")" + std::string(41, 'r') + R"("})",
            .fallback = HandoffFallback{.kind = Kind::kDisabled},
            .log_text = "funzione disattivata"},
        HandoffCase{.name = "TwoFactorOnA401",
                    .status = 401,
                    .body = R"({"error":"two_factor"})",
                    .fallback = HandoffFallback{.kind = Kind::kTwoFactorRequired},
                    .log_text = "verifica in due passaggi richiesta"},
        HandoffCase{.name = "TwoFactorAsReason",
                    .status = 400,
                    .body = R"({"error":"x","reason":"mfa_required"})",
                    .fallback = HandoffFallback{.kind = Kind::kTwoFactorRequired},
                    .log_text = "verifica in due passaggi richiesta"},
        HandoffCase{.name = "ExcludedAccountAsReasonObject",
                    .status = 403,
                    .body = R"({"error":"handoff_disabled","reason":{"code":"tarvello_account"}})",
                    .fallback = HandoffFallback{.kind = Kind::kExcludedAccount},
                    .log_text = "account Tarvello escluso"},
        HandoffCase{.name = "ForbiddenWithoutTheCode",
                    .status = 403,
                    .body = R"({"error":"forbidden"})",
                    .fallback = HandoffFallback{.kind = Kind::kHttpError, .status = 403},
                    .log_text = "errore: HTTP 403"},
        HandoffCase{.name = "ServerError",
                    .status = 500,
                    .body = "non json",
                    .fallback = HandoffFallback{.kind = Kind::kHttpError, .status = 500},
                    .log_text = "errore: HTTP 500"},
        HandoffCase{.name = "UnauthorisedIsNotRenewed",
                    .status = 401,
                    .body = R"({"error":{"code":"token_expired"}})",
                    .fallback = HandoffFallback{.kind = Kind::kHttpError, .status = 401},
                    .log_text = "errore: HTTP 401"},
        HandoffCase{.name = "NoEndpoint",
                    .status = 404,
                    .body = R"({"error":"not_found"})",
                    .fallback = HandoffFallback{.kind = Kind::kNotAvailable},
                    .log_text = "archivio senza la funzione (404)"},
        HandoffCase{.name = "PageRefused",
                    .status = 422,
                    .fallback = HandoffFallback{.kind = Kind::kPageNotAllowed},
                    .log_text = "pagina non ammessa"}),
    [](const auto& info) { return info.param.name; });

TEST(HandoffTarget, NotASitePathIsRefusedWithoutARequest) {
  SignedInClient archive;
  // An empty target and one without a leading slash are not site paths. "//altro.example/x" does
  // begin with a slash, but a browser reads it as an address on another host. The empty request
  // list below shows that the client itself refuses all three.
  for (const char* target : {"", "cartelle", "//altro.example/x"}) {
    const auto answer = archive.client->web_handoff(target, 5s);
    ASSERT_FALSE(answer) << target;
    EXPECT_EQ(answer.error().kind, Kind::kPageNotAllowed) << target;
  }
  EXPECT_TRUE(archive.requests().empty());
}

TEST(HandoffFailures, SlowAnswerTimesOutWithinTheCallersLimit) {
  SignedInClient archive;
  // The handler sleeps for 1500 ms, well past the 300 ms limit passed below. The 1200 ms bound
  // lies between the two: a call that waited for the whole answer would exceed it, while a slow
  // machine still has 900 ms to spare.
  archive.server.on("POST", kHandoffPath, [](const httplib::Request&, httplib::Response& r) {
    std::this_thread::sleep_for(1500ms);
    r.set_content(R"({"url":"x"})", "application/json");
  });
  const auto started = std::chrono::steady_clock::now();
  const auto answer = archive.client->web_handoff("/x", 300ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
}

TEST(HandoffFailures, RefusedConnectionIsANetworkError) {
  const std::string address = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  // The store is signed in for the same address the client uses, so the call gets past the
  // credentials check and fails on the connection, not with kNotSignedIn.
  auto store = testing::signed_in_store(address);
  auto client = HttpSync::create(address, testing::loopback_options(), store);
  ASSERT_TRUE(client);
  const auto answer = (*client)->web_handoff("/x", 2s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::kNetworkError);
  EXPECT_EQ(answer.error().log_text(), "errore di rete");
}

TEST(HandoffFailures, NoCredentialsIsNotSignedIn) {
  SignedInClient archive;
  // The server is running and the address is good, so the token store, given no tokens, is the
  // only thing that can stop the call. The empty request list shows that credentials are checked
  // before anything is sent.
  auto client = HttpSync::create(archive.server.url("/archivio"), testing::loopback_options(),
                                 std::make_shared<testing::ScriptedTokenStore>());
  ASSERT_TRUE(client);
  const auto answer = (*client)->web_handoff("/x", 2s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::kNotSignedIn);
  EXPECT_TRUE(archive.requests().empty());
}

}  // namespace
}  // namespace corvessa::http
