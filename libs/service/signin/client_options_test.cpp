#include "service/signin/client_options.h"

#include <gtest/gtest.h>

namespace corvessa::service::signin {
namespace {

using namespace std::chrono_literals;

TEST(ClientOptionsTest, WithoutADeviceTheBuiltInPlatformAndVersionAreSent) {
  const http::ClientOptions options = client_options(std::nullopt);
  EXPECT_EQ(options.platform, "linux");
  EXPECT_EQ(options.client_version, "1.7.3");
  EXPECT_EQ(options.accept_language, "it");
  EXPECT_EQ(options.proxy, http::ProxyMode::automatic());
  EXPECT_EQ(options.timeout, 60s);
  EXPECT_EQ(options.connect_timeout, std::nullopt);
  EXPECT_FALSE(options.allow_loopback_http);
}

TEST(ClientOptionsTest, TheDeviceNamesSystemAndVersion) {
  const protocol::DeviceInfo device{.device_id = "d",
                                    .name = "mac",
                                    .os = protocol::OsKind::kMacos,
                                    .os_version = "14.2",
                                    .client_version = "2.0.1"};
  const http::ClientOptions options = login_client_options(device);
  EXPECT_EQ(options.platform, "macos 14.2");
  EXPECT_EQ(options.client_version, "2.0.1");
  EXPECT_EQ(options.connect_timeout, 15s);
  EXPECT_EQ(options.timeout, 60s);
}

TEST(ClientOptionsTest, LaterClientsTakeTheNewProxyAndLanguage) {
  const http::ClientOptions before = client_options(std::nullopt);
  set_proxy_mode(http::ProxyMode::manual("http://proxy.example:3128"));
  set_accept_language("en");
  const http::ClientOptions after = client_options(std::nullopt);
  set_proxy_mode(http::ProxyMode::automatic());
  set_accept_language("it");

  EXPECT_EQ(before.proxy, http::ProxyMode::automatic());
  EXPECT_EQ(after.proxy, http::ProxyMode::manual("http://proxy.example:3128"));
  EXPECT_EQ(after.accept_language, "en");
}

}  // namespace
}  // namespace corvessa::service::signin
