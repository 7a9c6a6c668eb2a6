/*
 * Answers what the signed-in account may use by searching its own feature and module lists, and
 * the server's features where the question depends on them.
 */
#include "protocol/account_status.h"

#include <algorithm>

namespace corvessa::protocol {

namespace {

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

bool AccountStatus::trash_enabled() const { return features.empty() || holds(features, "trash"); }

bool AccountStatus::shared_enabled(const ServerInfo* server) const {
  // The server must offer shares whatever the account names, so a null `server` means no.
  if (server == nullptr || !server->has_feature("shared")) return false;
  return features.empty() || holds(features, "shared");
}

bool AccountStatus::workspaces_enabled(const ServerInfo* server) const {
  // A non-empty account list decides alone here; the server is asked only when that list is empty.
  if (!features.empty()) return holds(features, "workspaces");
  return server != nullptr && server->has_feature("workspaces");
}

bool AccountStatus::plesk_backup_enabled() const {
  if (modules && !holds(*modules, "plesk_backup")) return false;
  return holds(features, "plesk_backup");
}

std::optional<bool> AccountStatus::module_on(std::string_view name) const {
  if (!modules) return std::nullopt;
  return holds(*modules, name);
}

}  // namespace corvessa::protocol
