/*
 * Drives agents against loopback servers, some on https with a test CA, and against a small
 * CONNECT proxy. The tests look at both ends: the answer or error the caller gets, and the
 * requests the server recorded. Several errors also go through `transport`, which pins the kinds
 * and text prefixes that callers see. Where the choice of addresses matters, names come from a
 * scripted lookup behind a `DnsCache` with a fake clock.
 */
#include "http/agent.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/testing/loopback_server.h"
#include "http/testing/scripted_lookup.h"
#include "http/testing/test_ca.h"
#include "http/transport.h"
#include "protocol/testing/fake_clock.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using testing::ConnectProxy;
using testing::LoopbackServer;
using testing::TestCa;

// Loopback http must be allowed for the servers created without a CA. The timeout of 5 s keeps a
// hanging transfer from blocking the run.
ClientOptions loopback_options() {
  ClientOptions options = ClientOptions::make("1.2.3", "Linux", "it");
  options.allow_loopback_http = true;
  options.timeout = 5s;
  return options;
}

// Text for failed assertions: the status when an answer came after all, otherwise the error as
// callers would see it.
std::string error_text(const std::expected<Response, TransportError>& answer) {
  if (answer) return "status " + std::to_string(answer->status);
  return protocol::to_string(transport(answer.error()));
}

TEST(Agent, SendsTheRequestAndReadsTheAnswer) {
  LoopbackServer server;
  server.on("POST", "/api/x", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 201;
    // Echoing the header and the body proves in one exchange that both were sent and that both are
    // read back.
    response.set_header("X-Echo", request.get_header_value("X-One"));
    response.set_content(request.body, "application/json");
  });
  auto agent = make_agent({.options = loopback_options()});
  auto answer = agent->send({.method = "POST",
                             .url = server.url("/api/x"),
                             .headers = {{"X-One", "1"}, {"Content-Type", "application/json"}},
                             .body = R"({"a":1})"});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"a":1})");
  // Asked for in lower case although the server set "X-Echo": header names are compared without
  // regard to case.
  ASSERT_NE(answer->header("x-echo"), nullptr);
  EXPECT_EQ(*answer->header("x-echo"), "1");
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  // Built from the version and platform in the options; the third argument of `make` does not
  // appear in it.
  EXPECT_EQ(received[0].header("User-Agent"), "Corvessa/1.2.3 (Linux)");
  EXPECT_EQ(received[0].header("Expect"), "");
}

TEST(Agent, RefusesAHeaderValueThatWouldBreakItsLine) {
  LoopbackServer server;
  server.reply("GET", "/api/x", 200, "{}");
  auto agent = make_agent({.options = loopback_options()});
  // Covers CR LF, a bare LF and a zero byte. The last needs the constructor with a length, since a
  // plain literal would end at the zero and leave a harmless "1".
  for (const std::string& value : {std::string("1\r\nX-Injected: 1"),
                                   std::string("1\nX-Injected: 1"), std::string("1\0", 2)}) {
    auto answer = agent->send({.url = server.url("/api/x"), .headers = {{"X-One", value}}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(transport(answer.error()).kind(), protocol::ClientError::Kind::kProtocol)
        << error_text(answer);
  }
  // Nothing arrived at the server, so the refusal comes before any request is sent. The tab on the
  // next line shows that not every control character is refused.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(agent->send({.url = server.url("/api/x"), .headers = {{"X-One", "1\t2"}}}));
}

// Tests the fixture rather than the agent: other tests rely on its log, which keeps the size of a
// large body but not its content.
TEST(LoopbackServer, HandlersSeeWholeBodiesWhileTheLogKeepsOnlySmallOnes) {
  LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> seen;
  server.on("PUT", "/x", [&](const httplib::Request& request, httplib::Response& response) {
    // Handlers run on the server's threads, so the list is guarded both here and where the test
    // reads it.
    std::lock_guard lock(mutex);
    seen.push_back(request.body);
    response.status = 204;
  });
  // One byte over the recording limit, the smallest body whose content the log leaves out.
  const std::size_t large = testing::ReceivedRequest::kRecordedBody + 1;
  const std::vector<std::string> bodies = {std::string(large, 'a'), "abc",
                                           std::string(large + 7, 'b')};
  auto agent = make_agent({.options = loopback_options()});
  for (const std::string& body : bodies) {
    auto answer = agent->send({.method = "PUT", .url = server.url("/x"), .body = body});
    ASSERT_TRUE(answer) << error_text(answer);
  }
  {
    std::lock_guard lock(mutex);
    // A plain comparison, because EXPECT_EQ would print the large bodies on failure.
    EXPECT_TRUE(seen == bodies);
  }
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].body, "");
  EXPECT_EQ(received[0].body_size, large);
  EXPECT_EQ(received[1].body, "abc");
  EXPECT_EQ(received[1].body_size, 3u);
  EXPECT_EQ(received[2].body_size, large + 7);
}

// Without a body these methods must still state a length of 0, and must not carry the form type
// that libcurl adds to a POST by default.
TEST(Agent, BodylessMethodsSendAnEmptyBody) {
  LoopbackServer server;
  server.reply("POST", "/x", 204, "");
  server.reply("DELETE", "/x", 204, "");
  auto agent = make_agent({.options = loopback_options()});
  for (const char* method : {"POST", "DELETE"}) {
    auto answer = agent->send({.method = method, .url = server.url("/x")});
    ASSERT_TRUE(answer) << error_text(answer);
    EXPECT_EQ(answer->status, 204) << method;
  }
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& request : received) {
    EXPECT_EQ(request.header("Content-Length"), "0") << request.method;
    EXPECT_EQ(request.header("Content-Type"), "") << request.method;
    EXPECT_EQ(request.body, "");
  }
  EXPECT_EQ(received[1].method, "DELETE");
}

TEST(Agent, SendsThePathExactlyAsBuilt) {
  LoopbackServer server;
  auto agent = make_agent({.options = loopback_options()});
  auto answer = agent->send({.url = server.url("/a/%2E%2E/b/../c")});
  ASSERT_TRUE(answer) << error_text(answer);
  // No handler is registered for the path, so 404 is expected; the log records the request all the
  // same, and that is what the test needs.
  EXPECT_EQ(answer->status, 404);
  ASSERT_EQ(server.requests().size(), 1u);
  // Both the encoded and the plain dots arrive untouched, so neither the agent nor libcurl has
  // normalised the path.
  EXPECT_EQ(server.requests()[0].path, "/a/%2E%2E/b/../c");
}

// Nothing listens on the port, so the connection fails before a request can go out. Callers
// recognise this by the "not_sent: " prefix.
TEST(Agent, RefusedPortIsNotSent) {
  auto agent = make_agent({.options = loopback_options()});
  auto answer =
      agent->send({.url = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/"});
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().request_sent);
  EXPECT_TRUE(is_unreachable(answer.error()));
  const auto error = transport(answer.error());
  ASSERT_NE(error.text(), nullptr);
  EXPECT_TRUE(error.text()->starts_with("not_sent: ")) << *error.text();
}

// The handler sleeps for 1500 ms against a timeout of 300 ms, so the request has arrived but its
// answer comes too late. Such an error must not claim that nothing was sent, because the server
// may have acted on the request.
TEST(Agent, ReadTimeoutAfterSendingIsATimeoutButNotUnsent) {
  LoopbackServer server;
  server.on("GET", "/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(1500ms);
    response.set_content("{}", "application/json");
  });
  ClientOptions options = loopback_options();
  options.timeout = 300ms;
  auto agent = make_agent({.options = options});
  auto answer = agent->send({.url = server.url("/slow")});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().request_sent);
  EXPECT_FALSE(is_unreachable(answer.error()));
  const auto error = transport(answer.error());
  ASSERT_NE(error.text(), nullptr);
  EXPECT_FALSE(error.text()->starts_with("not_sent: ")) << *error.text();
  EXPECT_TRUE(is_timeout(error)) << *error.text();
}

TEST(Agent, UntrustedCertificateIsATlsError) {
  TestCa ca;
  LoopbackServer server(ca);
  server.reply("GET", "/", 200, "{}");
  // The CA is left out of the agent's configuration, so the server's certificate has no known
  // issuer and the handshake fails before any request is sent.
  auto agent = make_agent({.options = loopback_options()});
  auto answer = agent->send({.url = server.url("/")});
  ASSERT_FALSE(answer);
  EXPECT_FALSE(is_unreachable(answer.error()));
  const auto error = transport(answer.error());
  EXPECT_EQ(error.kind(), protocol::ClientError::Kind::kProtocol);
  EXPECT_TRUE(error.text()->starts_with("tls: ")) << *error.text();
  EXPECT_TRUE(server.requests().empty());
}

// Counterpart of the test above: the same setup, with the CA given to the agent as the only
// difference.
TEST(Agent, TrustedTestCaIsAccepted) {
  TestCa ca;
  LoopbackServer server(ca);
  server.reply("GET", "/", 200, "{}");
  auto agent = make_agent({.options = loopback_options(), .ca_file = ca.ca_file()});
  auto answer = agent->send({.url = server.url("/")});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 200);
}

// Sends two requests for one name and expects one lookup. The fake clock is not moved in between,
// so the first answer is still valid for the second request.
TEST(Agent, DirectNamesComeFromTheDnsCache) {
  TestCa ca;
  LoopbackServer server(ca);
  server.reply("GET", "/", 200, "{}");
  auto lookup = std::make_shared<testing::ScriptedLookup>();
  auto dns = std::make_shared<DnsCache>(lookup, 60s, 21'600s, 10s,
                                        std::make_shared<protocol::testing::FakeClock>());
  auto agent = make_agent({.options = loopback_options(), .dns = dns, .ca_file = ca.ca_file()});
  for (int i = 0; i < 2; ++i) {
    // The name has no real address; the connection succeeds only because the agent hands the
    // scripted answer to libcurl.
    auto answer = agent->send({.url = server.url_for_host("corvessa.test", "/")});
    ASSERT_TRUE(answer) << error_text(answer);
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_EQ(lookup->calls(), 1);
}

// A direct agent whose names all resolve to the scripted addresses, and a
// server on https that it trusts.
struct ScriptedNames {
  // The order of the members matters: the server is built from the CA and the cache from the
  // lookup, so each must come after what it uses.
  TestCa ca;
  LoopbackServer server{ca};
  std::shared_ptr<testing::ScriptedLookup> lookup = std::make_shared<testing::ScriptedLookup>();
  std::shared_ptr<DnsCache> dns = std::make_shared<DnsCache>(
      lookup, 60s, 21'600s, 10s, std::make_shared<protocol::testing::FakeClock>());

  ScriptedNames() { server.reply("GET", "/", 200, "{}"); }

  // A request for `url`, by default the server under a name.
  std::expected<Response, TransportError> get(IpFamily family, const std::vector<std::string>& ips,
                                              std::string url = "") {
    // Each call scripts its answer first and then builds a new agent, while the cache is shared by
    // all calls on this struct.
    std::vector<SocketAddress> answer;
    for (const std::string& ip : ips) {
      answer.push_back({.ip = ip, .port = static_cast<std::uint16_t>(server.port())});
    }
    lookup->answer(answer);
    ClientOptions options = loopback_options();
    options.ip_family = family;
    // An address literal passed as `url` skips the lookup, and the scripted answer then goes
    // unused.
    if (url.empty()) url = server.url_for_host("corvessa.test", "/");
    return make_agent({.options = options, .dns = dns, .ca_file = ca.ca_file()})
        ->send({.url = url});
  }
};

// The lookup succeeds but gives only addresses of the other family. That must read as a name
// without an address, not as an unreachable server, and no connection may be tried.
TEST(Agent, NameWithoutAnAddressOfTheAllowedFamilyIsHostNotFound) {
  struct Case {
    IpFamily family;
    std::vector<std::string> ips;
  };
  const Case cases[] = {
      {IpFamily::kV4Only, {"::1"}},
      {IpFamily::kV6Only, {"127.0.0.1"}},
  };
  for (const Case& c : cases) {
    // A new struct for each case, so that the second does not meet the first one's answer in the
    // cache.
    ScriptedNames names;
    auto answer = names.get(c.family, c.ips);
    ASSERT_FALSE(answer) << c.ips[0];
    EXPECT_EQ(answer.error().kind, TransportError::Kind::kResolve);
    EXPECT_EQ(answer.error().message, "risoluzione del nome: nessun indirizzo");
    EXPECT_FALSE(is_unreachable(answer.error()));
    EXPECT_TRUE(names.server.requests().empty());
  }
}

// The only IPv4 address is the seventeenth. Cutting the list to sixteen before filtering would
// leave no address for an IPv4-only route, and the request would fail.
TEST(Agent, FamilyIsChosenBeforeTheSixteenAddressesAreTaken) {
  // Sixteen IPv6 addresses where nothing listens come first.
  std::vector<std::string> ips(16, "::1");
  ips.push_back("127.0.0.1");
  ScriptedNames names;
  auto answer = names.get(IpFamily::kV4Only, ips);
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 200);
}

// The server's own URL holds an IPv4 literal, so an IPv6-only agent must refuse it although no
// name is involved.
TEST(Agent, AddressLiteralOfAnotherFamilyIsHostNotFound) {
  ScriptedNames names;
  const std::string literal = names.server.url("/");
  auto refused = names.get(IpFamily::kV6Only, {}, literal);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "risoluzione del nome: nessun indirizzo");
  auto answer = names.get(IpFamily::kV4Only, {}, literal);
  ASSERT_TRUE(answer) << error_text(answer);
  // One request for two calls: the refused one never reached the server. No lookup was made for
  // either.
  EXPECT_EQ(names.server.requests().size(), 1u);
  EXPECT_EQ(names.lookup->calls(), 0);
}

// The proxy answers CONNECT with 407, so no tunnel opens. The error must point at the proxy's
// demand rather than at an unreachable server.
TEST(Agent, ProxyAskingForAuthenticationIsReported) {
  TestCa ca;
  LoopbackServer server(ca);
  ConnectProxy proxy(407);
  auto agent = make_agent({.options = loopback_options(),
                           .proxy_uri = "http://127.0.0.1:" + std::to_string(proxy.port()),
                           .ca_file = ca.ca_file()});
  auto answer = agent->send({.url = server.url("/")});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(is_proxy_auth_refusal(answer.error()));
  EXPECT_FALSE(is_unreachable(answer.error()));
  const auto error = transport(answer.error());
  EXPECT_EQ(error.kind(), protocol::ClientError::Kind::kNetwork);
  EXPECT_TRUE(error.text()->starts_with("proxy_auth_required: ")) << *error.text();
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The proxy sees only host and port of the target, not the path or the headers of the request.
  EXPECT_EQ(proxy.requests()[0],
            "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1");
}

TEST(Agent, TunnelsThroughAProxy) {
  TestCa ca;
  LoopbackServer server(ca);
  server.reply("GET", "/", 200, "{}");
  ConnectProxy proxy(200);
  auto agent = make_agent({.options = loopback_options(),
                           .proxy_uri = "http://127.0.0.1:" + std::to_string(proxy.port()),
                           .ca_file = ca.ca_file()});
  auto answer = agent->send({.url = server.url("/")});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 200);
  // One entry in the proxy's log: the GET itself runs inside the tunnel, where the proxy does not
  // see it as a request.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// Checks the rule from both sides: with the option on, plain http to a host that is not local is
// refused; with it off, so is the loopback server.
TEST(Agent, RefusesPlainHttpToOtherHosts) {
  ClientOptions options = loopback_options();
  auto agent = make_agent({.options = options});
  auto answer = agent->send({.url = "http://example.invalid/"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().curl_code, CURLE_UNSUPPORTED_PROTOCOL);
  // The first agent holds its own copy of the options, so this change affects only the one made
  // next.
  options.allow_loopback_http = false;
  auto strict = make_agent({.options = options});
  LoopbackServer server;
  auto local = strict->send({.url = server.url("/")});
  ASSERT_FALSE(local);
  EXPECT_TRUE(server.requests().empty());
}

// A body of 5000 bytes against a limit of 4096 still gives an answer with its status, but with a
// body error. The second request shows that the limit is inclusive: 5000 bytes fit into 5000.
TEST(Agent, BodyOverTheLimitIsNotRead) {
  LoopbackServer server;
  server.reply("GET", "/big", 200, std::string(5000, 'x'));
  auto agent = make_agent({.options = loopback_options()});
  auto answer = agent->send({.url = server.url("/big"), .max_body = 4096});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->body_error.has_value());
  auto fits = agent->send({.url = server.url("/big"), .max_body = 5000});
  ASSERT_TRUE(fits) << error_text(fits);
  EXPECT_FALSE(fits->body_error.has_value());
  EXPECT_EQ(fits->body.size(), 5000u);
}

// The relative "/new" is resolved against the URL of the request. The POST gets its 307 back as
// the answer, so its body is not sent a second time.
TEST(Agent, FollowsRedirectsOnlyForGetAndHead) {
  LoopbackServer server;
  server.reply("GET", "/old", 302, "", {{"Location", "/new"}});
  server.reply("POST", "/old", 307, "", {{"Location", "/new"}});
  server.reply("GET", "/new", 200, "moved");
  auto agent = make_agent({.options = loopback_options()});
  auto get = agent->send({.url = server.url("/old")});
  ASSERT_TRUE(get) << error_text(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "moved");
  auto post = agent->send({.method = "POST", .url = server.url("/old"), .body = "x"});
  ASSERT_TRUE(post) << error_text(post);
  EXPECT_EQ(post->status, 307);
}

// The servers listen on different ports, which makes them different origins. The header must
// survive the redirect within the first and be gone at the second.
TEST(Agent, RedirectToAnotherOriginDropsTheAuthorization) {
  LoopbackServer first;
  LoopbackServer second;
  first.reply("GET", "/same", 302, "", {{"Location", "/end"}});
  first.reply("GET", "/end", 200, "");
  first.reply("GET", "/away", 302, "", {{"Location", second.url_for_host("localhost", "/end")}});
  second.reply("GET", "/end", 200, "");
  auto agent = make_agent({.options = loopback_options()});
  const Headers auth = {{"Authorization", "Bearer secret"}};
  ASSERT_TRUE(agent->send({.url = first.url("/same"), .headers = auth}));
  ASSERT_TRUE(agent->send({.url = first.url("/away"), .headers = auth}));
  const auto same = first.requests();
  // The log of the first server holds "/same", "/end" and "/away", in that order, so index 1 is
  // the request after the redirect within one origin.
  ASSERT_EQ(same.size(), 3u);
  EXPECT_EQ(same[1].header("Authorization"), "Bearer secret");
  const auto other = second.requests();
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].header("Authorization"), "");
}

// The target is neither https nor local, so it is not requested; the caller receives the 301
// itself instead of a transport error.
TEST(Agent, RedirectToPlainHttpElsewhereIsHandedBack) {
  LoopbackServer server;
  server.reply("GET", "/", 301, "", {{"Location", "http://example.invalid/"}});
  auto agent = make_agent({.options = loopback_options()});
  auto answer = agent->send({.url = server.url("/")});
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_EQ(answer->status, 301);
}

// The first URI fails by its scheme and the second by its missing host. The third is accepted
// although nothing answers there, because making an agent opens no connection.
TEST(Agent, RefusesAnUnusableProxyUri) {
  EXPECT_EQ(make_agent({.options = loopback_options(), .proxy_uri = "socks5://p:1080"}), nullptr);
  EXPECT_EQ(make_agent({.options = loopback_options(), .proxy_uri = "http://"}), nullptr);
  EXPECT_NE(make_agent({.options = loopback_options(), .proxy_uri = "http://p:3128"}), nullptr);
}

}  // namespace
}  // namespace corvessa::http
