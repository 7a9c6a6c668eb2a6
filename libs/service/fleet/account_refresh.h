#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/account_logo.h"
#include "protocol/account_status.h"
#include "protocol/error.h"
#include "service/fleet/fleet.h"
#include "service/fleet/wait_policy.h"

namespace corvessa::http {
class HttpSync;
}

namespace corvessa::service::fleet {

// Whose organisation logos the cache holds, and where.
struct LogoOwner {
  std::string data_dir;
  std::string server_url;
  std::string email;
};

// One variant of the organisation logo from the server, conditional on the
// identity already cached.
using LogoFetch = std::function<std::expected<http::LogoAnswer, protocol::ClientError>(
    std::optional<std::string_view> known, bool dark)>;

// The logos through the account's HTTP client.
LogoFetch logo_fetch(http::HttpSync& client);

// What the service loop keeps between account reads.
struct AccountReads {
  // Monotonic instant from which the next read is due.
  std::uint64_t next_at_ms = 0;
  // The account of the previous successful read.
  std::optional<protocol::AccountStatus> last;
};

// Once due, reads the account again and applies what changed: the account
// shown, the root's web address, the choice for new spaces, the account kind
// behind the protections, the capabilities with the web to-do list, modules
// switched off, the spaces, shares and website-backup switches, and the
// logos. Without `fetch` (no HTTP client) the logos are left alone. Never
// fails: a failed read keeps everything as it was until the next one.
void refresh_account(Fleet& fleet, AccountReads& reads, const LoopTiming& timing,
                     std::uint64_t now_ms, const LogoOwner& owner, const LogoFetch& fetch);

}  // namespace corvessa::service::fleet
