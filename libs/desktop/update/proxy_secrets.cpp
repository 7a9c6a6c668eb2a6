#include "desktop/update/proxy_secrets.h"

#include <curl/curl.h>

#include <algorithm>
#include <variant>

#include "http/url.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::string_view kMask = "***";

std::string percent_decoded(std::string_view text) {
  int size = 0;
  char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &size);
  if (decoded == nullptr) return std::string(text);
  std::string out(decoded, static_cast<std::size_t>(size));
  curl_free(decoded);
  return out;
}

}  // namespace

ProxySecrets::ProxySecrets(const http::ProxyMode& mode, std::string_view target) {
  if (mode.kind == http::ProxyMode::Kind::kManual) {
    if (const auto url = http::parse_url(mode.url)) {
      if (url->user) add_user_info(*url->user);
      if (url->password) add_user_info(*url->password);
    }
  }
  const http::Resolution resolution = http::ProxyResolver(mode).resolve(std::string(target));
  for (const http::ProxyEntry& entry : resolution.entries) {
    const auto* server = std::get_if<http::ProxyServer>(&entry);
    if (server == nullptr || !server->credentials) continue;
    const std::string_view credentials = *server->credentials;
    const std::size_t colon = credentials.find(':');
    add_user_info(credentials.substr(0, colon));
    if (colon != std::string_view::npos) add_user_info(credentials.substr(colon + 1));
  }
  // Longest first, so that no part of a longer secret is left behind.
  std::ranges::sort(secrets_,
                    [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void ProxySecrets::add_user_info(std::string_view user_info) {
  for (std::string form : {std::string(user_info), percent_decoded(user_info)}) {
    if (!form.empty() && std::ranges::find(secrets_, form) == secrets_.end()) {
      secrets_.push_back(std::move(form));
    }
  }
}

std::string ProxySecrets::redact(std::string text) const {
  for (const std::string& secret : secrets_) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
      text.replace(at, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace corvessa::desktop::update
