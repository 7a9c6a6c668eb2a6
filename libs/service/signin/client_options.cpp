#include "service/signin/client_options.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/json/enum.h"

namespace corvessa::service::signin {
namespace {

struct Settings {
  std::shared_mutex mutex;
  http::ProxyMode proxy = http::ProxyMode::automatic();
  std::string accept_language = "it";
  std::atomic<bool> loopback_http{false};
};

Settings& settings() {
  static Settings* const kSettings = new Settings;
  return *kSettings;
}

}  // namespace

http::ClientOptions client_options(const std::optional<protocol::DeviceInfo>& device) {
  std::string platform = "linux";
  std::string version(kClientVersion);
  if (device) {
    platform = std::string(base::json::enum_name(device->os)) + " " + device->os_version;
    version = device->client_version;
  }
  Settings& s = settings();
  std::string language;
  http::ProxyMode proxy;
  {
    std::shared_lock lock(s.mutex);
    language = s.accept_language;
    proxy = s.proxy;
  }
  http::ClientOptions options =
      http::ClientOptions::make(std::move(version), std::move(platform), std::move(language));
  options.proxy = std::move(proxy);
  options.allow_loopback_http = s.loopback_http.load();
  return options;
}

http::ClientOptions login_client_options(const std::optional<protocol::DeviceInfo>& device) {
  http::ClientOptions options = client_options(device);
  options.connect_timeout = kSignInConnectTimeout;
  return options;
}

void set_proxy_mode(http::ProxyMode mode) {
  Settings& s = settings();
  std::unique_lock lock(s.mutex);
  s.proxy = std::move(mode);
}

void set_accept_language(std::string_view language) {
  Settings& s = settings();
  std::unique_lock lock(s.mutex);
  s.accept_language = language;
}

void set_loopback_http_allowed(bool allowed) { settings().loopback_http.store(allowed); }

}  // namespace corvessa::service::signin
