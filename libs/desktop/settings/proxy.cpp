#include <fmt/format.h>

#include "base/unicode.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "http/curl_url.h"

namespace corvessa::desktop::settings {
namespace {

std::optional<std::string> stored_password(service::signin::KeyBackend& keyring) {
  auto secret = keyring.get(std::string(app_config::kIdentifier), std::string(kProxyKeyAccount));
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  return std::move(**secret);
}

// "http://host:port" with the user name and the keyring's password in the
// URL's percent-encoded user information, without trailing "/"; none when a
// part is missing or the URL refuses one.
std::optional<std::string> host_port_url(const Settings& settings,
                                         service::signin::KeyBackend& keyring) {
  if (!settings.proxy_host || !settings.proxy_port || *settings.proxy_port == 0) {
    return std::nullopt;
  }
  const std::string_view host = base::unicode::trim(*settings.proxy_host);
  if (host.empty()) return std::nullopt;
  http::CurlUrl url(curl_url());
  const std::string text = fmt::format("http://{}:{}", host, *settings.proxy_port);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (settings.proxy_user && !settings.proxy_user->empty()) {
    if (curl_url_set(url.get(), CURLUPART_USER, settings.proxy_user->c_str(), CURLU_URLENCODE) !=
        CURLUE_OK) {
      return std::nullopt;
    }
    const auto password = stored_password(keyring);
    if (password && curl_url_set(url.get(), CURLUPART_PASSWORD, password->c_str(),
                                 CURLU_URLENCODE) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  std::optional<std::string> written = http::url_part(url.get(), CURLUPART_URL);
  if (!written) return std::nullopt;
  std::string out = *std::move(written);
  while (out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace

http::ProxyMode Settings::proxy(service::signin::KeyBackend& keyring) const {
  if (proxy_mode == "none") return http::ProxyMode::no_proxy();
  if (proxy_mode != "manual") return http::ProxyMode::automatic();
  if (auto url = host_port_url(*this, keyring)) return http::ProxyMode::manual(std::move(*url));
  if (proxy_url && !base::unicode::trim(*proxy_url).empty()) {
    return http::ProxyMode::manual(*proxy_url);
  }
  return http::ProxyMode::automatic();
}

}  // namespace corvessa::desktop::settings
