#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"
#include "protocol/server_limits.h"
#include "service/signin/secret_service.h"

// Legal pages, password reset, sign-out and the keyring.
namespace corvessa::desktop::commands {

Answer legal_pages(CommandContext& context, const Args& args);
Answer open_legal_page(CommandContext& context, const Args& args);
Answer open_legal_acceptance(CommandContext& context, const Args& args);
Answer logout(CommandContext& context, const Args& args);
Answer keychain_status(CommandContext& context, const Args& args);
Answer keychain_fix(CommandContext& context, const Args& args);
Answer open_password_reset(CommandContext& context, const Args& args);

// Whether the keyring can be used, and whether the current account's
// credentials reached it.
struct KeychainStatus {
  service::signin::SecretState state = service::signin::SecretState::kUnknown;
  // False only while the account's last save in this process failed.
  bool saved = true;

  static constexpr std::string_view kName = "KeychainStatus";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&KeychainStatus::state, "state"),
                         base::json::required(&KeychainStatus::saved, "saved"));
};

// The server the legal-page commands speak of: `server` unless it is blank,
// else the configured one, else the empty text.
std::string site_server(App& app, const std::optional<std::string>& server);

// {"cookie","privacy","rules","terms"}; the acceptance page is not among them.
base::json::Value legal_page_map(const protocol::LegalUrls& urls);

}  // namespace corvessa::desktop::commands
