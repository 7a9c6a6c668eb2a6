#include <gtest/gtest.h>

#include "desktop/settings/settings.h"
#include "http/url.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::desktop::settings {
namespace {

using http::ProxyMode;
using service::testing::LatchedKeyBackend;

constexpr char kService[] = "it.corvessa.desktop";

Settings manual(std::optional<std::string> host, std::optional<std::uint16_t> port,
                std::optional<std::string> user = std::nullopt,
                std::optional<std::string> url = std::nullopt) {
  return Settings{.proxy_mode = "manual",
                  .proxy_url = std::move(url),
                  .proxy_host = std::move(host),
                  .proxy_port = port,
                  .proxy_user = std::move(user)};
}

TEST(SettingsProxy, OnlyTheExactWordsChooseNoProxyOrManual) {
  LatchedKeyBackend keyring;
  const std::pair<std::optional<std::string>, ProxyMode> cases[] = {
      {std::nullopt, ProxyMode::automatic()}, {"none", ProxyMode::no_proxy()},
      {"None", ProxyMode::automatic()},       {" none", ProxyMode::automatic()},
      {"system", ProxyMode::automatic()},     {"Manual", ProxyMode::automatic()},
      {"", ProxyMode::automatic()},
  };
  for (const auto& [mode, expected] : cases) {
    Settings settings = manual("proxy.example", 3128, "mario", "http://other.example:8080");
    settings.proxy_mode = mode;
    EXPECT_EQ(settings.proxy(keyring), expected) << mode.value_or("(absent)");
  }
}

TEST(SettingsProxy, HostAndPortComeFirstThenTheStoredUrl) {
  LatchedKeyBackend keyring;
  keyring.put(kService, "proxy", "segreto");
  const std::string url = " socks5://proxy.example:1080/ ";
  const std::pair<Settings, ProxyMode> cases[] = {
      // No user name: the keyring's password is never added.
      {manual("  proxy.example\t", 3128), ProxyMode::manual("http://proxy.example:3128")},
      {manual("proxy.example", 3128, "", url), ProxyMode::manual("http://proxy.example:3128")},
      {manual("10.0.0.5", 80, std::nullopt, url), ProxyMode::manual("http://10.0.0.5:80")},
      {manual("[::1]", 3128), ProxyMode::manual("http://[::1]:3128")},
      // Without a usable host and port the stored URL, exactly as stored.
      {manual("proxy.example", 0, "mario", url), ProxyMode::manual(url)},
      {manual(" ", 3128, "mario", url), ProxyMode::manual(url)},
      {manual(std::nullopt, 3128, "mario", url), ProxyMode::manual(url)},
      {manual("proxy.example", std::nullopt, "mario", url), ProxyMode::manual(url)},
      {manual("pro xy", 3128, "mario", url), ProxyMode::manual(url)},
      // Nothing usable at all.
      {manual("proxy.example", 0), ProxyMode::automatic()},
      {manual(" ", 3128, std::nullopt, " \t"), ProxyMode::automatic()},
      {manual(std::nullopt, std::nullopt, "mario", ""), ProxyMode::automatic()},
  };
  for (const auto& [settings, expected] : cases) {
    EXPECT_EQ(settings.proxy(keyring), expected)
        << settings.proxy_host.value_or("(absent)") << " " << settings.proxy_port.value_or(1);
  }
  EXPECT_EQ(keyring.started(LatchedKeyBackend::Op::kGet), 0);
}

// libcurl's releases differ in the case of the escapes' hex digits.
ProxyMode lowered(ProxyMode mode) {
  mode.url = http::ascii_lower(mode.url);
  return mode;
}

TEST(SettingsProxy, UserAndPasswordArePercentEncodedUserInformation) {
  LatchedKeyBackend keyring;
  const Settings settings = manual("proxy.example", 3128, "mario rossi@casa");

  keyring.put(kService, "proxy", "p@ss:w/rd");
  EXPECT_EQ(lowered(settings.proxy(keyring)),
            ProxyMode::manual("http://mario%20rossi%40casa:p%40ss%3aw%2frd@proxy.example:3128"));

  // No entry, an empty secret or a failing keyring: the user name alone.
  const ProxyMode without_password =
      ProxyMode::manual("http://mario%20rossi%40casa@proxy.example:3128");
  keyring.put(kService, "proxy", "");
  EXPECT_EQ(lowered(settings.proxy(keyring)), without_password);
  keyring.fail(LatchedKeyBackend::Op::kGet, "il portachiavi non risponde");
  EXPECT_EQ(lowered(settings.proxy(keyring)), without_password);
  keyring.fail(LatchedKeyBackend::Op::kGet, std::nullopt);
  LatchedKeyBackend empty;
  EXPECT_EQ(lowered(settings.proxy(empty)), without_password);
}

}  // namespace
}  // namespace corvessa::desktop::settings
