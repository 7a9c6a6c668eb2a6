#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"

// Which web addresses the application hands to the user's browser.
namespace corvessa::desktop::links {

// The product's, the hosting brand's and the maker's registrable domains.
inline constexpr std::array<std::string_view, 3> kFirstPartyDomains = {"corvessa.it", "nestavio.it",
                                                                       "tarvello.it"};

// An absolute https address with a host and without user name or password.
bool https_without_credentials(std::string_view url);

// The link policy: `https_without_credentials`, and a host that is one of the
// first-party domains or below one, or exactly one of `user_hosts`. The port
// is not compared.
bool allowed(std::string_view url, std::span<const std::string> user_hosts);

// The hosts, in lower case, of the settings' server address, of the last
// server address and of the account signed in but not set up yet; values
// without a host are skipped.
std::vector<std::string> user_hosts(App& app);

}  // namespace corvessa::desktop::links
