#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/account_logo.h"
#include "protocol/account.h"
#include "protocol/error.h"

namespace corvessa::service::account::logo {

// Downloads the variant's logo, conditional on the identity already cached.
using Fetch = std::function<std::expected<http::LogoAnswer, protocol::ClientError>(
    std::optional<std::string_view> known)>;

// Brings one variant of the cache in line with the account's logo and gives
// the identity now cached, or none. Without `force` an unchanged identity is
// trusted without asking the server. A failed download or an image that is
// not what it claims keeps what was cached.
std::optional<std::string> update(const std::string& data_dir, bool dark,
                                  std::string_view server_url, std::string_view email,
                                  const std::optional<protocol::AccountLogo>& logo, bool force,
                                  const Fetch& fetch);

}  // namespace corvessa::service::account::logo
