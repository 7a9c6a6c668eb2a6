#include <gtest/gtest.h>

#include "http/http_sync.h"
#include "http/public_fetch.h"
#include "http/testing/signed_in_client.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using testing::SignedInClient;

struct LogoCase {
  std::string name;
  std::size_t size = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<LogoImage> expected;
  std::string error;
};

class Logo : public ::testing::TestWithParam<LogoCase> {};

TEST_P(Logo, IsReadUpToTheSizeLimit) {
  const LogoCase& c = GetParam();
  SignedInClient archive;
  archive.gate.serve("GET", "/account/logo", [&](const httplib::Request&, httplib::Response& r) {
    for (const auto& [name, value] : c.headers) r.set_header(name, value);
    r.body = std::string(c.size, 'p');
  });
  const auto answer = archive.client->account_logo(std::nullopt, false);
  if (c.expected) {
    ASSERT_TRUE(answer) << protocol::to_string(answer.error());
    LogoImage expected = *c.expected;
    expected.bytes = std::string(c.size, 'p');
    EXPECT_EQ(*answer, LogoAnswer(expected));
  } else {
    ASSERT_FALSE(answer);
    EXPECT_EQ(protocol::to_string(answer.error()), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Logo,
    ::testing::Values(LogoCase{.name = "AtTheLimit",
                               .size = kLogoLimit,
                               .headers = {{"Content-Type", " image/png "}, {"ETag", "W/\"v7\""}},
                               .expected = LogoImage{.content_type = "image/png", .etag = "v7"}},
                      LogoCase{.name = "OneByteOver",
                               .size = kLogoLimit + 1,
                               .error = "protocollo: logo oltre la dimensione massima"},
                      LogoCase{
                          .name = "TypeAndTagOutsideVisibleAscii",
                          .size = 10,
                          .headers = {{"Content-Type", "image/\x7fpng"}, {"ETag", "\"v\xc3\xa8\""}},
                          .expected = LogoImage{}}),
    [](const auto& info) { return info.param.name; });

TEST(LogoRequest, AsksForTheDarkVariantWithTheKnownTag) {
  SignedInClient archive;
  archive.gate.serve("GET", "/account/logo", 304, "");
  const auto answer = archive.client->account_logo("v7", true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, LogoAnswer(LogoNotModified{}));
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "variant=dark");
  EXPECT_EQ(sent[0].header("If-None-Match"), "\"v7\"");
}

TEST(LogoRequest, MissingLogo) {
  SignedInClient archive;
  archive.gate.serve("GET", "/account/logo", 404, "");
  EXPECT_EQ(archive.client->account_logo(std::nullopt, false), LogoAnswer(LogoMissing{}));
}

struct LegalCase {
  std::string name;
  int status = 200;
  std::string body;
  std::optional<bool> expected;
};

class Legal : public ::testing::TestWithParam<LegalCase> {};

TEST_P(Legal, ReadsRequiredAndEnforced) {
  const LegalCase& c = GetParam();
  SignedInClient archive;
  archive.gate.serve("GET", "/legal/status", c.status, c.body);
  // Any request caches the access token, which the status needs.
  archive.gate.serve("GET", "/changes/latest", 200, R"({"cursor":"c1"})");
  ASSERT_TRUE(archive.client->latest_cursor());
  EXPECT_EQ(archive.client->legal_status(), c.expected);
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-access-0");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Legal,
    ::testing::Values(
        LegalCase{.name = "RequiredAndEnforcedByDefault",
                  .body = R"({"legal":{"required":true}})",
                  .expected = true},
        LegalCase{.name = "RequiredButNotEnforced",
                  .body = R"({"legal":{"required":true,"enforced":false}})",
                  .expected = false},
        LegalCase{.name = "EnforcedNotABoolean",
                  .body = R"({"legal":{"required":true,"enforced":"no"}})",
                  .expected = true},
        LegalCase{.name = "NotRequired",
                  .body = R"({"legal":{"required":false,"enforced":true}})",
                  .expected = false},
        LegalCase{.name = "NullLegal", .body = R"({"legal":null})", .expected = false},
        LegalCase{.name = "RequiredAsText", .body = R"({"legal":{"required":"true"}})"},
        LegalCase{.name = "NoLegal", .body = R"({"other":1})"},
        LegalCase{.name = "NotJson", .body = "<html>"},
        LegalCase{.name = "OtherStatus", .status = 503, .body = R"({"legal":null})"}),
    [](const auto& info) { return info.param.name; });

TEST(LegalStatus, UnknownBeforeAnyTokenIsInHandWithoutARequest) {
  SignedInClient archive;
  EXPECT_EQ(archive.client->legal_status(), std::nullopt);
  EXPECT_TRUE(archive.requests().empty());
}

TEST(PublicFetch, PlainHttpOnlyToLoopbackAndOnlyWhenAllowed) {
  testing::LoopbackServer server;
  server.reply("GET", "/manifest.json", 200, "{}");
  ClientOptions options = testing::loopback_options();
  options.proxy = ProxyMode::no_proxy();
  const auto fetched = fetch_public(server.url("/manifest.json"), options, 100);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, std::optional<std::string>("{}"));

  const auto elsewhere = fetch_public("http://example.com/manifest.json", options, 100);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(protocol::to_string(elsewhere.error()), "protocollo: insecure: serve https");

  options.allow_loopback_http = false;
  const auto refused = fetch_public(server.url("/manifest.json"), options, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(protocol::to_string(refused.error()), "protocollo: insecure: serve https");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(PublicFetch, RedirectAwayFromHttpsIsNotFollowed) {
  testing::LoopbackServer server;
  server.reply("GET", "/manifest.json", 302, "", {{"Location", "http://example.com/m.json"}});
  ClientOptions options = testing::loopback_options();
  options.proxy = ProxyMode::no_proxy();
  const std::string url = server.url("/manifest.json");
  const auto answer = fetch_public(url, options, 100);
  ASSERT_FALSE(answer);
  EXPECT_EQ(protocol::to_string(answer.error()), "errore di rete: HTTP 302 da " + url);
}

TEST(PublicFetch, StatusesOtherThanFoundAndMissing) {
  testing::LoopbackServer server;
  server.reply("GET", "/vuoto", 204, "");
  server.reply("GET", "/grande", 200, std::string(101, 'x'));
  ClientOptions options = testing::loopback_options();
  options.proxy = ProxyMode::no_proxy();
  const auto missing = fetch_public(server.url("/assente"), options, 100);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  const auto empty = fetch_public(server.url("/vuoto"), options, 100);
  ASSERT_FALSE(empty);
  EXPECT_EQ(protocol::to_string(empty.error()),
            "errore di rete: HTTP 204 da " + server.url("/vuoto"));
  EXPECT_FALSE(fetch_public(server.url("/grande"), options, 100));
  EXPECT_FALSE(fetch_public("non un indirizzo", options, 100));
}

TEST(ProxyUrlFor, NamesTheFirstProxyOfTheSetting) {
  ClientOptions options = ClientOptions::make("1", "Linux", "it");
  options.proxy = ProxyMode::manual("http://anna:s%40greta@proxy.example:3128");
  EXPECT_EQ(proxy_url_for("https://archivio.example/x", options),
            "http://anna:s%40greta@proxy.example:3128");
  EXPECT_EQ(proxy_url_for("https://127.0.0.1/x", options), std::nullopt);
  options.proxy = ProxyMode::no_proxy();
  EXPECT_EQ(proxy_url_for("https://archivio.example/x", options), std::nullopt);
  EXPECT_EQ(proxy_url_for("non un indirizzo", options), std::nullopt);
}

}  // namespace
}  // namespace corvessa::http
