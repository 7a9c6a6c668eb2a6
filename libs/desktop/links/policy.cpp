#include "desktop/links/policy.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "desktop/links/web_address.h"
#include "desktop/settings/settings.h"
#include "http/url.h"

namespace corvessa::desktop::links {
namespace {

// The host in its IDNA ASCII form (UTS #46, nontransitional, lower case), so
// that one name written two ways compares equal and a look-alike does not;
// none for a host the conversion refuses. Hyphens are not checked, as a
// browser does not check them either.
std::optional<std::string> ascii_host(std::string_view host) {
  if (host.starts_with('[')) return http::ascii_lower(host);
  UErrorCode status = U_ZERO_ERROR;
  // Safe to share between threads once made.
  static UIDNA* const idna = uidna_openUTS46(
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (idna == nullptr) return std::nullopt;
  std::array<char, 256> out;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t length =
      uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &info, &status);
  constexpr std::uint32_t kHyphens =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kHyphens) != 0 || length <= 0 ||
      length >= static_cast<std::int32_t>(out.size())) {
    return std::nullopt;
  }
  return std::string(out.data(), static_cast<std::size_t>(length));
}

// The ASCII host of an https address without credentials.
std::optional<std::string> safe_host(std::string_view url) {
  const auto address = parse_address(url);
  if (!address || address->scheme != "https") return std::nullopt;
  if (address->has_credentials()) return std::nullopt;
  if (address->host.empty()) return std::nullopt;
  return ascii_host(address->host);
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
  if (!address || address->host.empty()) return;
  if (std::optional<std::string> host = ascii_host(address->host)) hosts.push_back(*host);
}

}  // namespace

bool https_without_credentials(std::string_view url) { return safe_host(url).has_value(); }

bool allowed(std::string_view url, std::span<const std::string> user_hosts) {
  const auto host = safe_host(url);
  if (!host) return false;
  return is_first_party(*host) || std::ranges::any_of(user_hosts, [&](const std::string& user) {
           return ascii_host(user) == host;
         });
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
