/*
 * Runs the sign-in client against a loopback server that is told its answers in advance. A typical
 * test scripts replies by method and path, builds a client with `client_for`, makes a call and
 * compares the result, or the request the server recorded, with literals. Tests about refused
 * addresses and refused connections need no server and call `HttpAuth::create` themselves. The
 * probe tests run a table in which each row scripts a fresh server and names the expected verdict.
 * A reply has to be scripted before the call that needs it.
 */
#include "http/auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "http/testing/loopback_server.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using protocol::ClientError;
using protocol::ErrorCode;
using testing::LoopbackServer;

// Must agree with the "/archivio/" base in `client_for` plus the API prefix the client appends;
// otherwise the scripted answer is not the one the client asks for.
constexpr std::string_view kInfoPath = "/archivio/api/sync/v1/server-info";

// Both arguments are pasted in as raw JSON, so the caller brings the quotes: "\"1\"" makes the
// version a string, a bare "2" makes it a number, and features must be the text of a whole array.
std::string server_info_json(std::string_view api_version, std::string_view features) {
  return std::string(R"({"api_version":)") + std::string(api_version) +
         R"(,"server_version":"1.25.0","min_client_version":"1.0.0","features":)" +
         std::string(features) +
         R"(,"auth_methods":[],"upload":{"tus_endpoint":"/tus","max_chunk_size":1048576},)"
         R"("longpoll_max_wait_s":30})";
}

// A pointer, so that `kTokens + 1` skips the opening brace and a test can put {"result":"tokens",
// in front to get the tagged form. The text must keep starting with "{" directly followed by a
// member.
constexpr const char* kTokens =
    R"({"access_token":"acc","access_expires_in_s":3600,"refresh_token":"ref","device_id":"dev"})";

ClientOptions options() {
  ClientOptions options = ClientOptions::make("1.2.3", "Linux 6.1", "it-IT");
  options.allow_loopback_http = true;
  options.timeout = 5s;
  return options;
}

// Records a failed creation with EXPECT and returns null, because the ASSERT macros work only in
// functions that return void. The base address is passed with a trailing slash on purpose; the
// sign-in test shows that the API base is still joined with a single one.
std::unique_ptr<HttpAuth> client_for(const LoopbackServer& server, ClientOptions opts = options()) {
  auto auth = HttpAuth::create(server.url("/archivio/"), std::move(opts));
  EXPECT_TRUE(auth);
  return auth ? std::move(*auth) : nullptr;
}

TEST(HttpAuth, RefusesBadAddressesWithoutSending) {
  // The options permit plain http to the loopback host only, so the same scheme with another host
  // is still refused. Both errors come from `create` itself, before there is a client that could
  // send anything.
  EXPECT_EQ(HttpAuth::create("http://archivio.example", options()).error(),
            ClientError::protocol("insecure: serve https"));
  // With https the scheme is fine; the user name in front of the host is what gets this address
  // refused.
  EXPECT_EQ(HttpAuth::create("https://anna@archivio.example", options()).error(),
            ClientError::protocol("indirizzo non valido"));
}

TEST(HttpAuth, SignsInWithTheCommonHeaders) {
  LoopbackServer server;
  // The tagged form of the tokens: the server's "result" member followed by the members of
  // `kTokens`.
  server.reply("POST", "/archivio/api/sync/v1/auth/login", 200,
               std::string(R"({"result":"tokens",)") + (kTokens + 1));
  auto auth = client_for(server);
  ASSERT_EQ(auth->api_base(), server.url("/archivio/api/sync/v1"));
  const protocol::LoginRequest request{.email = "anna@example.com",
                                       .password = protocol::Secret("segreto"),
                                       .device = {.device_id = "d1", .name = "pc"}};
  auto answer = auth->login(request);
  ASSERT_TRUE(answer) << protocol::to_string(answer.error());
  ASSERT_NE(answer->tokens(), nullptr);
  EXPECT_EQ(answer->tokens()->access_token.expose(), "acc");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  // The body on the wire must equal the protocol library's own serialisation byte for byte, so
  // this fails if the client reshapes a login request.
  EXPECT_EQ(received[0].body, protocol::request_body(request));
  EXPECT_EQ(received[0].header("Accept"), "application/json");
  EXPECT_EQ(received[0].header("Accept-Language"), "it-IT");
  EXPECT_EQ(received[0].header("X-Client-Version"), "1.2.3");
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  // Built from two of the options: client_version "1.2.3" and platform "Linux 6.1" in brackets.
  EXPECT_EQ(received[0].header("User-Agent"), "Corvessa/1.2.3 (Linux 6.1)");
  // No token exists before signing in, so nothing may be sent here.
  EXPECT_EQ(received[0].header("Authorization"), "");
}

TEST(HttpAuth, RefusalsComeBackAsServerErrors) {
  LoopbackServer server;
  // The body names its own code. Status 401 alone would map to `kUnauthenticated` in
  // `code_from_status`, so the expected `kInvalidTwoFactorCode` shows that the body takes
  // precedence.
  server.reply("POST", "/archivio/api/sync/v1/auth/2fa", 401,
               R"({"error":{"code":"invalid_two_factor_code","message":"codice errato"}})");
  server.reply("POST", "/archivio/api/sync/v1/auth/refresh", 200, kTokens);
  auto auth = client_for(server);
  const auto refused =
      auth->verify_two_factor({.challenge_id = "c", .code = protocol::Secret("1")});
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().api_error(), nullptr);
  EXPECT_EQ(refused.error().api_error()->code, ErrorCode::kInvalidTwoFactorCode);
  EXPECT_EQ(refused.error().api_error()->message, "codice errato");
  // The same client goes on working after a refusal. A refresh answer is the bare token object,
  // without a "result" member.
  const auto renewed = auth->refresh({.refresh_token = protocol::Secret("ref")});
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->refresh_token.expose(), "ref");
}

// One path is scripted three times in turn, and each exchange has to see the latest answer. Bare
// tokens and tagged tokens both succeed; a two-factor challenge does not.
TEST(HttpAuth, BrowserSignInTakesBothAnswerForms) {
  LoopbackServer server;
  auto auth = client_for(server);
  const std::string path = "/archivio/api/sync/v1/auth/exchange";
  server.reply("POST", path, 200, kTokens);
  auto plain = auth->exchange_browser_login({.code = protocol::Secret("c")});
  ASSERT_TRUE(plain) << protocol::to_string(plain.error());
  EXPECT_EQ(plain->device_id, "dev");

  server.reply("POST", path, 200, std::string(R"({"result":"tokens",)") + (kTokens + 1));
  ASSERT_TRUE(auth->exchange_browser_login({.code = protocol::Secret("c")}));

  // A well-formed answer that carries no tokens. The exchange can only return tokens, so it is
  // reported as a protocol error with the "json: " prefix and not as a refusal by the server.
  server.reply(
      "POST", path, 200,
      R"({"result":"two_factor_required","challenge_id":"c","methods":[],"expires_in_s":60})");
  const auto challenge = auth->exchange_browser_login({.code = protocol::Secret("c")});
  ASSERT_FALSE(challenge);
  EXPECT_EQ(challenge.error().kind(), ClientError::Kind::kProtocol);
  EXPECT_TRUE(challenge.error().text()->starts_with("json: "));
}

TEST(HttpAuth, ServerInfoNeedsJson) {
  LoopbackServer server;
  // Status 200 is not enough: a web page in place of JSON has to end as a decoding error.
  server.reply("GET", std::string(kInfoPath), 200, "<html>", {}, "text/html");
  const auto info = client_for(server)->server_info();
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().text()->starts_with("json: "));
}

// A raw fetch takes a full address outside the API base and hands back the status as it is, so 418
// is a result and not an error.
TEST(HttpAuth, RawFetchKeepsAnyStatusAndDropsLongBodies) {
  LoopbackServer server;
  server.reply("GET", "/small", 418, "tea", {}, "text/plain");
  // One byte over the limit, the smallest body that is dropped. It comes back empty, not cut to
  // the limit, while the status 200 is kept.
  server.reply("GET", "/big", 200, std::string(kRawBodyLimit + 1, 'a'), {}, "text/plain");
  auto auth = client_for(server);
  const auto small = auth->get_raw(server.url("/small"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 418);
  EXPECT_EQ(small->body, "tea");
  const auto big = auth->get_raw(server.url("/big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);
  EXPECT_EQ(big->body, "");
}

// Nothing listens on the port, so the connection fails before a request goes out. The "not_sent: "
// prefix carries that fact to the caller.
TEST(HttpAuth, RefusedConnectionIsNotSent) {
  auto auth =
      HttpAuth::create("http://127.0.0.1:" + std::to_string(testing::unused_port()), options());
  ASSERT_TRUE(auth);
  const auto info = (*auth)->server_info();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind(), ClientError::Kind::kNetwork);
  EXPECT_TRUE(info.error().text()->starts_with("not_sent: ")) << *info.error().text();
}

// Two threads share one client, so pacing has to hold across threads and not just between calls of
// one thread.
TEST(HttpAuth, PacedRequestsStartApart) {
  LoopbackServer server;
  ClientOptions paced = options();
  paced.min_interval = 500ms;
  auto auth = client_for(server, paced);
  // Sized up front, so that each thread writes its own element and no lock is needed. The joins
  // below make the writes visible here.
  std::vector<std::chrono::steady_clock::time_point> starts(3);
  std::thread first([&] {
    auth->pace();
    starts[0] = std::chrono::steady_clock::now();
  });
  std::thread second([&] {
    auth->pace();
    starts[1] = std::chrono::steady_clock::now();
  });
  first.join();
  second.join();
  // Either thread may get through first, so the two times are put in order before subtracting. The
  // third element is still unset and stays out of the sort.
  std::sort(starts.begin(), starts.begin() + 2);
  EXPECT_GE(starts[1] - starts[0], 500ms);
  // A request paces too: it starts half a second after the last one.
  ASSERT_TRUE(auth->get_raw(server.url("/p")));
  // Taken after the answer arrived, so the gap includes the request itself and only a lower bound
  // can be tested.
  starts[2] = std::chrono::steady_clock::now();
  EXPECT_GE(starts[2] - starts[1], 500ms);
}

// One row of the probe table: what the server answers and what the probe must conclude from it.
struct ProbeCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters and
  // digits.
  std::string name;
  int info_status;
  std::string info_body;
  // Absent: the start page is not scripted and answers 404.
  std::optional<std::string> start_page;
  ProbeError::Kind verdict;
  // Compared only when the probe fails; an absent code skips that comparison.
  std::optional<ErrorCode> code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ProbeCase`. It prints the name alone; one row carries a page of over 3 MiB.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

// The table runs as the suite "Servers/Probe", which keeps it apart from the plain `TEST(Probe,
// ...)` cases below.
class Probe : public ::testing::TestWithParam<ProbeCase> {};

// The info answer is scripted for every row, the start page only for rows that have one. Status
// 403 shows why the body matters: empty, it must give `kForbidden`; with the code
// "ip_not_allowed", it must give `kClient` and that code.
TEST_P(Probe, Verdicts) {
  const ProbeCase& c = GetParam();
  LoopbackServer server;
  server.reply("GET", std::string(kInfoPath), c.info_status, c.info_body);
  if (c.start_page) server.reply("GET", "/archivio", 200, *c.start_page, {}, "text/html");
  const auto verdict = client_for(server)->probe_server_info();
  if (!verdict) {
    EXPECT_EQ(verdict.error().kind, c.verdict);
    if (c.code) {
      // Both assertions guard the dereferences after them: the error is optional, and
      // `api_error()` may be null.
      ASSERT_TRUE(verdict.error().error.has_value());
      ASSERT_NE(verdict.error().error->api_error(), nullptr);
      EXPECT_EQ(verdict.error().error->api_error()->code, *c.code);
    }
  } else {
    EXPECT_EQ(c.verdict, ProbeError::Kind::kClient) << "a server was expected not to pass";
    EXPECT_TRUE(verdict->has_feature("tus"));
  }
}

// Holds neither "corvessa" nor "pellacor", so the start-page row depends on a mark other than
// those names. The huge row puts 3 * 1024 * 1024 spaces in front of this page and expects
// `kNotArchivio`, the same verdict as with no start page.
const std::string kMarkedPage = "<html><body style=\"--BE-primary: #123\">Accesso</body></html>";
const std::string kOtherPage = "<html><body>Benvenuti</body></html>";

// `kClient` with no code stands for a usable server here.
INSTANTIATE_TEST_SUITE_P(
    Servers, Probe,
    ::testing::Values(
        ProbeCase{"Compatible", 200, server_info_json("\"1\"", R"(["tus"])"), std::nullopt,
                  ProbeError::Kind::kClient, std::nullopt},
        ProbeCase{"WithoutTus", 200, server_info_json("\"1\"", "[]"), std::nullopt,
                  ProbeError::Kind::kTooOld, std::nullopt},
        ProbeCase{"NumericVersion", 200, server_info_json("2", R"(["tus"])"), std::nullopt,
                  ProbeError::Kind::kTooOld, std::nullopt},
        ProbeCase{"UnreadableInfo", 200, R"({"api_version":"1"})", std::nullopt,
                  ProbeError::Kind::kTooOld, std::nullopt},
        ProbeCase{"ObjectWithoutVersionButMarked", 200, R"({"app":"corvessa"})", std::nullopt,
                  ProbeError::Kind::kNotSupported, std::nullopt},
        ProbeCase{"MarkedNotFoundPage", 404, "<p>Pellacor</p>", std::nullopt,
                  ProbeError::Kind::kNotSupported, std::nullopt},
        ProbeCase{"MarkedStartPage", 404, "", kMarkedPage, ProbeError::Kind::kNotSupported,
                  std::nullopt},
        ProbeCase{"OtherSite", 404, "", kOtherPage, ProbeError::Kind::kNotArchivio, std::nullopt},
        ProbeCase{"NoStartPage", 404, "", std::nullopt, ProbeError::Kind::kNotArchivio,
                  std::nullopt},
        ProbeCase{"HugeStartPageReadsAsEmpty", 404, "",
                  std::string(3 * 1024 * 1024, ' ') + kMarkedPage, ProbeError::Kind::kNotArchivio,
                  std::nullopt},
        ProbeCase{"Forbidden", 403, "", std::nullopt, ProbeError::Kind::kForbidden, std::nullopt},
        ProbeCase{"ForbiddenByAddress", 403, R"({"code":"ip_not_allowed","message":"no"})",
                  std::nullopt, ProbeError::Kind::kClient, ErrorCode::kIpNotAllowed},
        ProbeCase{"Maintenance", 503, "", std::nullopt, ProbeError::Kind::kClient,
                  ErrorCode::kMaintenance},
        ProbeCase{"RateLimited", 429, "", std::nullopt, ProbeError::Kind::kClient,
                  ErrorCode::kRateLimited},
        ProbeCase{"ClientTooOld", 426, "", std::nullopt, ProbeError::Kind::kClient,
                  ErrorCode::kClientTooOld}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(Probe, UnreachableServerIsAClientError) {
  auto auth =
      HttpAuth::create("http://127.0.0.1:" + std::to_string(testing::unused_port()), options());
  ASSERT_TRUE(auth);
  const auto verdict = (*auth)->probe_server_info();
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().kind, ProbeError::Kind::kClient);
  // Searches the whole text instead of its beginning, since `to_string` may put words in front of
  // the prefix.
  EXPECT_TRUE(protocol::to_string(*verdict.error().error).find("not_sent: ") != std::string::npos);
}

TEST(Probe, ClassifyAndMarks) {
  // Valid JSON with status 200, but an array and not an object.
  EXPECT_EQ(probe::classify(200, "[1]").error().kind, ProbeError::Kind::kNotArchivio);
  // A mark in the body counts even when the status is a server error.
  EXPECT_EQ(probe::classify(500, "corvessa").error().kind, ProbeError::Kind::kNotSupported);
  EXPECT_TRUE(probe::looks_like_archivio("xxPELLACORxx"));
  // Bytes that are not valid UTF-8 must not stop the search. The space also ends the hex escape;
  // without it the "c" would be read as another hex digit.
  EXPECT_TRUE(probe::looks_like_archivio("\xFF\xFE corvessa"));
  EXPECT_FALSE(probe::looks_like_archivio("corv essa"));
}

}  // namespace
}  // namespace corvessa::http
