#include "http/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/testing/patience.h"
#include "http/testing/scripted_system_proxy.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSystemProxy;

using Env = std::map<std::string, std::string>;

EnvReader env_of(Env env) {
  return [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

ProxyResolver resolver(ProxyMode mode, Env env = {},
                       std::shared_ptr<SystemProxy> system = std::make_shared<NoSystemProxy>(),
                       std::chrono::milliseconds timeout = 10s) {
  return ProxyResolver(std::move(mode), timeout, std::move(system), env_of(std::move(env)));
}

struct ParseCase {
  std::string text;
  std::string entry;
  std::string uri;  // empty for an unsupported entry
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.text; }

class ParseEnvProxy : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseEnvProxy, ReadsProxyUrls) {
  const ParseCase& c = GetParam();
  const ProxyEntry entry = parse_env_proxy(c.text);
  EXPECT_EQ(entry_text(entry), c.entry);
  if (const auto* server = std::get_if<ProxyServer>(&entry)) {
    EXPECT_EQ(proxy_uri(*server), c.uri);
  } else {
    EXPECT_EQ(c.uri, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseEnvProxy,
    ::testing::Values(
        ParseCase{"10.0.0.5:3128", "PROXY 10.0.0.5:3128", "http://10.0.0.5:3128"},
        ParseCase{"  http://proxy.lan  ", "PROXY proxy.lan:80", "http://proxy.lan:80"},
        ParseCase{"https://proxy.lan", "HTTPS proxy.lan:443", "https://proxy.lan:443"},
        ParseCase{"HTTP://[fe80::1]:8080", "PROXY [fe80::1]:8080", "http://[fe80::1]:8080"},
        ParseCase{"http://anna:p%40ss@proxy.lan:3128", "PROXY proxy.lan:3128 (con credenziali)",
                  "http://anna:p%40ss@proxy.lan:3128"},
        ParseCase{"http://anna@proxy.lan:3128", "PROXY proxy.lan:3128 (con credenziali)",
                  "http://anna@proxy.lan:3128"},
        ParseCase{"http://:segreto@proxy.lan:1", "PROXY proxy.lan:1 (con credenziali)",
                  "http://:segreto@proxy.lan:1"},
        ParseCase{"socks5://p:1080", "non supportato: schema socks5", ""},
        ParseCase{"http://proxy lan", "non supportato: indirizzo del proxy non valido", ""}));

TEST(ProxyEntry, TextsNeverShowTheCredentials) {
  const ProxyEntry entry = parse_env_proxy("http://anna:segreto@proxy.lan:3128");
  EXPECT_EQ(entry_text(entry).find("segreto"), std::string::npos);
  EXPECT_TRUE(is_usable(entry));
  EXPECT_FALSE(is_usable(parse_env_proxy("socks5://p:1080")));
}

TEST(TargetHostPort, NormalisesHostAndPort) {
  using HostPort = std::pair<std::string, std::uint16_t>;
  EXPECT_EQ(target_host_port("https://Archivio.Example./x"), HostPort("archivio.example", 443));
  EXPECT_EQ(target_host_port("http://h"), HostPort("h", 80));
  EXPECT_EQ(target_host_port("https://[::1]:8443/"), HostPort("::1", 8443));
  EXPECT_EQ(target_host_port("foo://h/"), HostPort("h", 443));
}

struct NoProxyCase {
  std::string list;
  std::string target;
  bool excluded;
};

void PrintTo(const NoProxyCase& c, std::ostream* out) { *out << c.list << " / " << c.target; }

class NoProxyRules : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyRules, Match) {
  const NoProxyCase& c = GetParam();
  EXPECT_EQ(no_proxy_matches(c.list, c.target), c.excluded) << c.list << " / " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NoProxyRules,
    ::testing::Values(NoProxyCase{"*", "https://any.where/", true},
                      NoProxyCase{".example.com", "https://example.com/", true},
                      NoProxyCase{".example.com", "https://a.b.example.com/", true},
                      NoProxyCase{"*.example.com", "https://a.example.com/", true},
                      NoProxyCase{"example.com", "https://www.example.com/", true},
                      NoProxyCase{"example.com", "https://badexample.com/", false},
                      NoProxyCase{"EXAMPLE.com.", "https://example.COM/", true},
                      NoProxyCase{"example.com:8443", "https://example.com/", false},
                      NoProxyCase{"example.com:8443", "https://example.com:8443/", true},
                      NoProxyCase{"10.0.0.0/8", "https://10.1.2.3/", true},
                      NoProxyCase{"10.0.0.0/8", "https://11.1.2.3/", false},
                      NoProxyCase{"10.0.0.0/8", "https://ten.example/", false},
                      NoProxyCase{"10.0.0.0/40", "https://10.1.2.3/", false},
                      NoProxyCase{"10.0.0.0/+8", "https://10.1.2.3/", true},
                      NoProxyCase{"0.0.0.0/0", "https://192.0.2.1/", true},
                      NoProxyCase{"0.0.0.0/0", "https://[::1]/", false},
                      NoProxyCase{"fd00::/8", "https://[fd12::5]/", true},
                      NoProxyCase{"[::1]:443", "https://[::1]/", true},
                      NoProxyCase{"::1", "https://[::1]/", true},
                      NoProxyCase{"a.test , b.test\tc.test", "https://c.test/", true},
                      NoProxyCase{" , ,", "https://c.test/", false},
                      NoProxyCase{"*.", "https://c.test/", false},
                      NoProxyCase{"", "https://c.test/", false}));

TEST(SplitRulePort, Forms) {
  using Split = std::pair<std::string, std::optional<std::uint16_t>>;
  EXPECT_EQ(split_rule_port("[::1]:443"), Split("::1", 443));
  EXPECT_EQ(split_rule_port("[::1]"), Split("::1", std::nullopt));
  EXPECT_EQ(split_rule_port("host:8080"), Split("host", 8080));
  EXPECT_EQ(split_rule_port("host:http"), Split("host:http", std::nullopt));
  EXPECT_EQ(split_rule_port("fe80::1"), Split("fe80::1", std::nullopt));
}

TEST(ProxyResolver, LoopbackTargetsAreAlwaysDirect) {
  const auto manual = resolver(ProxyMode::manual("http://proxy.lan:3128"));
  for (const char* target : {"http://localhost:8080/", "https://app.localhost/",
                             "https://127.0.0.1/", "https://127.1.2.3/", "https://[::1]:8443/"}) {
    EXPECT_EQ(manual.resolve(target).summary(), "Loopback: DIRECT") << target;
  }
  EXPECT_EQ(manual.resolve("https://[::ffff:127.0.0.1]/").summary(),
            "Setting: PROXY proxy.lan:3128");
}

struct ResolveCase {
  std::string name;
  ProxyMode mode;
  Env env;
  std::string target;
  std::string summary;
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.name; }

class ProxyResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ProxyResolution, FollowsTheOrder) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(resolver(c.mode, c.env).resolve(c.target).summary(), c.summary);
}

const Env kAllProxies = {{"HTTPS_PROXY", "https-upper:1"}, {"https_proxy", "https-lower:2"},
                         {"ALL_PROXY", "all-upper:3"},     {"all_proxy", "all-lower:4"},
                         {"HTTP_PROXY", "http-upper:5"},   {"http_proxy", "http-lower:6"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyResolution,
    ::testing::Values(
        ResolveCase{"NoProxySetting", ProxyMode::no_proxy(), kAllProxies, "https://a.test/",
                    "Setting: DIRECT"},
        ResolveCase{"ManualSetting", ProxyMode::manual("10.0.0.5:3128"), kAllProxies,
                    "https://a.test/", "Setting: PROXY 10.0.0.5:3128"},
        ResolveCase{"ManualSocksFallsThrough",
                    ProxyMode::manual("socks5://p:1080"),
                    {},
                    "https://a.test/",
                    "Default: DIRECT (impostazione esplicita ignorata (non supportato: schema "
                    "socks5))"},
        ResolveCase{"HttpsPrefersHttpsProxy", ProxyMode::automatic(), kAllProxies,
                    "https://a.test/", "Environment: PROXY https-upper:1"},
        ResolveCase{"HttpsThenLowerCase",
                    ProxyMode::automatic(),
                    {{"https_proxy", "https-lower:2"}, {"ALL_PROXY", "all-upper:3"}},
                    "https://a.test/",
                    "Environment: PROXY https-lower:2"},
        ResolveCase{"HttpsFallsBackToHttpProxy",
                    ProxyMode::automatic(),
                    {{"HTTPS_PROXY", "   "}, {"http_proxy", "http-lower:6"}},
                    "https://a.test/",
                    "Environment: PROXY http-lower:6"},
        ResolveCase{"HttpIgnoresHttpsProxy",
                    ProxyMode::automatic(),
                    {{"HTTPS_PROXY", "https-upper:1"}, {"all_proxy", "all-lower:4"}},
                    "http://a.test/",
                    "Environment: PROXY all-lower:4"},
        ResolveCase{"HttpPrefersHttpProxy", ProxyMode::automatic(), kAllProxies, "http://a.test/",
                    "Environment: PROXY http-upper:5"},
        ResolveCase{"NoProxyExcludes",
                    ProxyMode::automatic(),
                    {{"HTTPS_PROXY", "p:1"}, {"no_proxy", ".a.test"}},
                    "https://x.a.test/",
                    "Environment: DIRECT (ambiente: destinazione esclusa da NO_PROXY (HTTPS_PROXY "
                    "ignorata))"},
        ResolveCase{"UpperNoProxyFirst",
                    ProxyMode::automatic(),
                    {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "other.test"}, {"no_proxy", "a.test"}},
                    "https://a.test/",
                    "Environment: PROXY p:1"},
        ResolveCase{"NoProxyWithoutProxyVariable",
                    ProxyMode::automatic(),
                    {{"NO_PROXY", "*"}},
                    "https://a.test/",
                    "Default: DIRECT"},
        ResolveCase{"UnusableVariable",
                    ProxyMode::automatic(),
                    {{"HTTPS_PROXY", "socks5://s:1"}},
                    "https://a.test/",
                    "Default: DIRECT (ambiente: HTTPS_PROXY ignorata (non supportato: schema "
                    "socks5))"},
        ResolveCase{
            "NothingSet", ProxyMode::automatic(), {}, "https://a.test/", "Default: DIRECT"}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST(ProxyResolver, UsesTheSystemAnswerFirst) {
  auto system = std::make_shared<ScriptedSystemProxy>(SystemAnswer(std::vector<ProxyEntry>{
      UnsupportedRoute{"schema socks5"}, ProxyServer{.host = "a", .port = 1}, DirectRoute{}}));
  EXPECT_EQ(
      resolver(ProxyMode::automatic(), kAllProxies, system).resolve("https://a.test/").summary(),
      "System: PROXY a:1; DIRECT (sistema: voce saltata (non supportato: schema socks5))");
}

TEST(ProxyResolver, SystemFailuresBecomeNotes) {
  struct Case {
    std::expected<SystemAnswer, std::string> answer;
    bool throws;
    std::string summary;
  };
  const Case cases[] = {
      {std::unexpected("nessun servizio"), false, "Default: DIRECT (sistema: nessun servizio)"},
      {SystemNotConfigured{}, false, "Default: DIRECT"},
      {SystemAnswer(std::vector<ProxyEntry>{UnsupportedRoute{"x"}}), false,
       "Default: DIRECT (sistema: voce saltata (non supportato: x); sistema: nessuna voce "
       "utilizzabile)"},
      {SystemNotConfigured{}, true,
       "Default: DIRECT (sistema: errore interno nella lettura del proxy)"},
  };
  for (const Case& c : cases) {
    auto system = std::make_shared<ScriptedSystemProxy>(c.answer);
    system->set_throws(c.throws);
    EXPECT_EQ(resolver(ProxyMode::automatic(), {}, system).resolve("https://a.test/").summary(),
              c.summary);
  }
}

TEST(ProxyResolver, SlowSystemQueryIsAbandonedAndAtMostSixteenRun) {
  auto system = std::make_shared<ScriptedSystemProxy>();
  system->hold();
  const auto slow = resolver(ProxyMode::automatic(), {{"HTTPS_PROXY", "p:1"}}, system, 50ms);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(slow.resolve("https://a.test/").summary(),
              "Environment: PROXY p:1 (sistema: tempo scaduto dopo 0.05 s (script PAC o "
              "rilevamento automatico lento))");
  }
  EXPECT_EQ(slow.resolve("https://a.test/").summary(),
            "Environment: PROXY p:1 (sistema: troppe risoluzioni bloccate, impostazioni di "
            "sistema saltate)");
  EXPECT_EQ(system->calls(), 16);
  system->release();
  // The abandoned queries end and give their places back.
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  auto system_again = std::make_shared<ScriptedSystemProxy>();
  while (
      resolver(ProxyMode::automatic(), {}, system_again, 1s).resolve("https://a.test/").summary() !=
          "Default: DIRECT" &&
      std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(
      resolver(ProxyMode::automatic(), {}, system_again, 1s).resolve("https://a.test/").summary(),
      "Default: DIRECT");
}

TEST(ProxyMode, CacheWords) {
  EXPECT_EQ(ProxyMode::automatic().cache_word(), "auto");
  EXPECT_EQ(ProxyMode::no_proxy().cache_word(), "direct");
  EXPECT_EQ(ProxyMode::manual("http://p:1").cache_word(), "manual:http://p:1");
}

TEST(Resolution, EmptyListStandsForDirect) {
  const Resolution resolution({}, ProxySource::kSystem, {"n1", "n2"});
  EXPECT_EQ(resolution.summary(), "System: DIRECT (n1; n2)");
}

}  // namespace
}  // namespace corvessa::http
