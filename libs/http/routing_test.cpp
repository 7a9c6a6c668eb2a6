/*
 * Checks how a Routing picks an agent from the system's proxy list, shares the resolution behind
 * it and moves along the list when failures are reported. A test takes the current agent with its
 * generation, reports transport errors against that generation, then compares the next agent, the
 * generation and the log lines. Time comes from a fake clock, so the one-minute periods pass
 * without waiting. One test sends requests to a loopback server; the others only build agents.
 */
#include "http/routing.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "http/testing/loopback_server.h"
#include "http/testing/scripted_lookup.h"
#include "http/testing/scripted_system_proxy.h"
#include "http/testing/test_ca.h"
#include "http/transport.h"
#include "protocol/testing/fake_clock.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using protocol::testing::FakeClock;
using testing::ScriptedSystemProxy;

// The stock failure that makes a route count as unreachable, passed wherever the kind of failure
// does not matter.
const TransportError kRefused{.curl_code = CURLE_COULDNT_CONNECT,
                              .os_errno = ECONNREFUSED,
                              .message = "Couldn't connect to server"};

// Lists the entries in the order in which the routing is to try them. The concrete type is
// returned so that a test can also read calls().
std::shared_ptr<ScriptedSystemProxy> system_listing(std::vector<ProxyEntry> entries) {
  return std::make_shared<ScriptedSystemProxy>(SystemAnswer(std::move(entries)));
}

// Routings start on a fresh origin each, since resolutions are shared by
// the whole process.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_logger([this](const std::string& line) { log_.push_back(line); });
  }
  // The installed logger holds this fixture's address, so it has to go before the fixture does.
  void TearDown() override { set_logger(nullptr); }

  // Uses factory_ as it stands at the call, so a test that replaces it must do so first. The
  // callback given to the resolver answers nullopt to every string, which leaves the decision to
  // the mode and the system's list.
  Routing routing(const std::string& target, std::shared_ptr<SystemProxy> system,
                  ProxyMode mode = ProxyMode::automatic()) {
    return Routing(target,
                   ProxyResolver(mode, 10s, std::move(system),
                                 [](const std::string&) { return std::optional<std::string>(); }),
                   factory_, clock_);
  }

  // One clock for all routings of a test, so that advancing it ages the shared resolution and the
  // routes together.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::vector<std::string> log_;
  int agents_built_ = 0;
  bool refuse_proxies_ = false;
  AgentFactory factory_ =
      [this](const std::optional<std::string>& proxy) -> std::shared_ptr<Agent> {
    ++agents_built_;
    // A null agent tells the routing that the proxy is unusable. A direct route arrives without a
    // proxy and is still built.
    if (proxy && refuse_proxies_) return nullptr;
    return make_agent({.options = ClientOptions::make("1", "Linux", "it"), .proxy_uri = proxy});
  };
};

// Two routings with the same target and mode cost one system call and one log line, and the second
// still gets an agent that goes through the proxy. At exactly 60 000 ms the answer is too old, so
// the third routing asks again and both counts become 2.
TEST_F(RoutingTest, SharesResolutionsForAMinute) {
  auto system = system_listing({ProxyServer{.host = "10.0.0.5", .port = 3128}});
  const std::string target = "https://cache.test/api/sync/v1";
  Routing first = routing(target, system);
  Routing second = routing(target, system);
  EXPECT_EQ(system->calls(), 1);
  EXPECT_EQ(log_, std::vector<std::string>{"proxy per cache.test: System: PROXY 10.0.0.5:3128"});
  EXPECT_TRUE(second.current().agent->proxied());

  clock_->advance_ms(60'000);
  Routing third = routing(target, system);
  EXPECT_EQ(system->calls(), 2);
  EXPECT_EQ(log_.size(), 2u);

  // Another mode is another key; a plain direct decision is not logged.
  Routing direct = routing(target, system, ProxyMode::no_proxy());
  EXPECT_FALSE(direct.current().agent->proxied());
  EXPECT_EQ(log_.size(), 2u);
}

// With a single route a refusal leaves nowhere to go. The agent stays in use, the generation rises
// from 0 to 1, and the route is chosen anew when the minute is over.
TEST_F(RoutingTest, OneRouteIsExhaustedAndChosenAgainAfterAMinute) {
  Routing routing = this->routing("https://one.test/", std::make_shared<NoSystemProxy>());
  const auto start = routing.current();
  EXPECT_EQ(start.generation, 0u);
  EXPECT_TRUE(log_.empty());

  // Sets the clock to 10 500 ms whatever it read before. Of the minute 49 500 ms remain, which the
  // message gives as 49 s: the fraction is cut, not rounded.
  clock_->advance_ms(10'500 - clock_->monotonic_ms());
  routing.report_failure(start.generation, kRefused);
  EXPECT_EQ(log_, std::vector<std::string>{
                      "proxy per one.test: DIRECT non raggiungibile, voci esaurite: nuova scelta "
                      "fra 49 s"});
  const auto exhausted = routing.current();
  EXPECT_EQ(exhausted.agent, start.agent);
  EXPECT_EQ(exhausted.generation, 1u);
  // A further failure while the list is exhausted adds no second line.
  routing.report_failure(exhausted.generation, kRefused);
  EXPECT_EQ(log_.size(), 1u);

  // One millisecond before the minute ends the old agent is still handed out; at 60 000 ms a new
  // one is built and the generation rises to 2.
  clock_->advance_ms(59'999 - clock_->monotonic_ms());
  EXPECT_EQ(routing.current().agent, start.agent);
  clock_->advance_ms(60'000 - clock_->monotonic_ms());
  const auto again = routing.current();
  // The old agent is still held by start, so its address cannot be reused and a new agent is bound
  // to compare unequal.
  EXPECT_NE(again.agent, start.agent);
  EXPECT_EQ(again.generation, 2u);
  routing.report_failure(again.generation, kRefused);
  EXPECT_EQ(log_.size(), 2u);
}

// Two reports with one generation stand for two requests that failed on the same route. The first
// moves on to the direct route; the second is outdated by then and must not skip that route as
// well.
TEST_F(RoutingTest, FailsOverToTheNextRouteOnce) {
  Routing routing = this->routing(
      "https://two.test/", system_listing({ProxyServer{.host = "a", .port = 1}, DirectRoute{}}));
  // A list that ends in a direct connection is not worth a line.
  EXPECT_TRUE(log_.empty());
  const auto proxied = routing.current();
  EXPECT_TRUE(proxied.agent->proxied());

  routing.report_failure(proxied.generation, kRefused);
  routing.report_failure(proxied.generation, kRefused);
  const auto direct = routing.current();
  EXPECT_FALSE(direct.agent->proxied());
  EXPECT_EQ(direct.generation, proxied.generation + 1);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "proxy per two.test: PROXY a:1 non raggiungibile, si passa a DIRECT");

  // The direct route is the last entry. The clock has not moved since the start, so the message
  // names the full 60 s.
  routing.report_failure(direct.generation, kRefused);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1],
            "proxy per two.test: DIRECT non raggiungibile, voci esaurite: nuova scelta fra 60 s");
}

// None of these errors may change the route: a failed certificate check, a timeout after the
// request was sent, a malformed reply, a name without an address, and a proxy that asks for
// authentication.
TEST_F(RoutingTest, OnlyUnreachableRoutesMoveOn) {
  Routing routing = this->routing(
      "https://stay.test/", system_listing({ProxyServer{.host = "a", .port = 1}, DirectRoute{}}));
  const auto before = routing.current();
  const TransportError kept[] = {
      {.curl_code = CURLE_PEER_FAILED_VERIFICATION, .message = "SSL certificate problem"},
      {.curl_code = CURLE_OPERATION_TIMEDOUT,
       .request_sent = true,
       .message = "Timeout was reached"},
      {.curl_code = CURLE_WEIRD_SERVER_REPLY, .message = "Weird server reply"},
      {.kind = TransportError::Kind::kResolve,
       .os_errno = ENOENT,
       .message = "risoluzione del nome: nessun indirizzo"},
      {.curl_code = CURLE_COULDNT_CONNECT,
       .connect_code = 407,
       .message = "CONNECT tunnel failed, response 407"},
  };
  for (const TransportError& error : kept) routing.report_failure(before.generation, error);
  const auto after = routing.current();
  EXPECT_EQ(after.agent, before.agent);
  EXPECT_EQ(after.generation, before.generation);
  // The 407 stands last in the array, so its line is the last one logged.
  EXPECT_EQ(log_.back(),
            "proxy per stay.test: il proxy chiede l'autenticazione (407), non supportata");
}

// Counterparts of the errors that keep the route: a timeout without request_sent, ETIMEDOUT
// instead of ENOENT from name resolution, 502 instead of 407 from the proxy. A connection reset
// moves on even though the request was sent.
TEST_F(RoutingTest, UnreachableFailureKinds) {
  const TransportError moved[] = {
      kRefused,
      {.curl_code = CURLE_RECV_ERROR,
       .os_errno = ECONNRESET,
       .request_sent = true,
       .message = "reset"},
      {.curl_code = CURLE_OPERATION_TIMEDOUT, .message = "Timeout was reached"},
      {.curl_code = CURLE_COULDNT_RESOLVE_HOST, .message = "Could not resolve host"},
      {.curl_code = CURLE_COULDNT_CONNECT, .connect_code = 502, .message = "CONNECT tunnel failed"},
      {.kind = TransportError::Kind::kResolve,
       .os_errno = ETIMEDOUT,
       .message = "risoluzione del nome: tempo scaduto"},
  };
  int n = 0;
  for (const TransportError& error : moved) {
    // A new host for each error gives each routing its own resolution, and a new routing starts at
    // generation 0, which the report below relies on.
    Routing routing =
        this->routing("https://move" + std::to_string(n++) + ".test/",
                      system_listing({ProxyServer{.host = "a", .port = 1}, DirectRoute{}}));
    routing.report_failure(0, error);
    EXPECT_FALSE(routing.current().agent->proxied()) << error.message;
  }
}

// The refused entry is passed over while the route is chosen, without a failure report, so the
// first agent handed out is already the direct one.
TEST_F(RoutingTest, SkipsARefusedProxyAndLogsIt) {
  refuse_proxies_ = true;
  Routing routing = this->routing(
      "https://skip.test/", system_listing({ProxyServer{.host = "bad", .port = 1}, DirectRoute{}}));
  EXPECT_FALSE(routing.current().agent->proxied());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "proxy per skip.test: voce saltata, proxy non valido (PROXY bad:1)");
}

TEST_F(RoutingTest, DeadProxyFailsOverToDirectAgainstALoopbackServer) {
  testing::TestCa ca;
  testing::LoopbackServer server(ca);
  server.reply("GET", "/", 200, "{}");
  auto dns = std::make_shared<DnsCache>(std::make_shared<testing::ScriptedLookup>(), 60s, 21'600s,
                                        10s, clock_);
  // The factory refers to ca and dns by reference. The routing is declared after both and is
  // therefore destroyed before them.
  factory_ = [&](const std::optional<std::string>& proxy) {
    return make_agent({.options = ClientOptions::make("1", "Linux", "it"),
                       .proxy_uri = proxy,
                       .dns = dns,
                       .ca_file = ca.ca_file()});
  };
  // With no listener on this port the connection to the proxy fails before the request can leave.
  const int dead = testing::unused_port();
  Routing routing = this->routing(
      server.url_for_host("corvessa.test"),
      system_listing({ProxyServer{.host = "127.0.0.1", .port = static_cast<std::uint16_t>(dead)},
                      DirectRoute{}}));
  const std::string url = server.url_for_host("corvessa.test", "/");
  auto [proxied, generation] = routing.current();
  auto failed = proxied->send({.url = url});
  ASSERT_FALSE(failed);
  // The prefix says that nothing was sent; is_repeatable in session.cpp looks for the same one.
  EXPECT_TRUE(protocol::to_string(transport(failed.error())).find("not_sent: ") !=
              std::string::npos);
  // The agent is bound to its proxy and would fail again. Reporting the failure with the
  // generation that came with it is what moves the routing on.
  routing.report_failure(generation, failed.error());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "proxy per corvessa.test: PROXY 127.0.0.1:" + std::to_string(dead) +
                         " non raggiungibile, si passa a DIRECT");
  auto answer = routing.current().agent->send({.url = url});
  ASSERT_TRUE(answer) << protocol::to_string(transport(answer.error()));
  EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace corvessa::http
