#include "desktop/links/policy.h"

#include <algorithm>
#include <optional>

#include "desktop/links/web_address.h"
#include "desktop/settings/settings.h"
#include "http/url.h"

namespace corvessa::desktop::links {
namespace {

// The lower-cased host of an https address without credentials.
std::optional<std::string> safe_host(std::string_view url) {
  const auto address = parse_address(url);
  if (!address || address->scheme != "https") return std::nullopt;
  if (address->has_credentials()) return std::nullopt;
  if (address->host.empty()) return std::nullopt;
  return http::ascii_lower(address->host);
}

bool is_first_party(std::string_view host) {
  return std::ranges::any_of(kFirstPartyDomains, [&](std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
  });
}

void add_host(std::vector<std::string>& hosts, const std::optional<std::string>& url) {
  if (!url) return;
  const auto address = parse_address(*url);
  if (address && !address->host.empty()) hosts.push_back(http::ascii_lower(address->host));
}

}  // namespace

bool https_without_credentials(std::string_view url) { return safe_host(url).has_value(); }

bool allowed(std::string_view url, std::span<const std::string> user_hosts) {
  const auto host = safe_host(url);
  if (!host) return false;
  return is_first_party(*host) || std::ranges::find(user_hosts, *host) != user_hosts.end();
}

std::vector<std::string> user_hosts(App& app) {
  const settings::Settings settings = settings::load(*app.paths);
  const auto pending = app.state.pending_login.with([](const std::optional<PendingLogin>& login) {
    return login ? std::optional(login->server_url) : std::nullopt;
  });
  std::vector<std::string> hosts;
  add_host(hosts, settings.server_url);
  add_host(hosts, settings.last_server_url);
  add_host(hosts, pending);
  return hosts;
}

}  // namespace corvessa::desktop::links
