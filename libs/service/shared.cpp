/*
 * Builds the state the UI sees before the first round and copies single parts of it out for the
 * readers.
 */
#include "service/shared.h"

namespace corvessa::service {

Shared Shared::initial(const protocol::ServerInfo* server, std::optional<std::string> logo,
                       std::optional<std::string> logo_dark) {
  Shared shared;
  shared.status.state = engine::events::EngineState::Syncing{};
  shared.status.account_kind = AccountKind::kUnknown;
  // A null `server` leaves the address at its default.
  if (server != nullptr) shared.status.account_settings_url = server->account_settings_url;
  shared.status.logo = std::move(logo);
  shared.status.logo_dark = std::move(logo_dark);
  return shared;
}

StatusView Snapshot::status() const {
  // Held until the return value is copied, so no update() can change it halfway.
  std::lock_guard lock(mutex_);
  return shared_.status;
}

SelectionView Snapshot::selection() const {
  std::lock_guard lock(mutex_);
  return shared_.selection;
}

std::vector<MassChangeView> Snapshot::pending_mass_changes() const {
  std::lock_guard lock(mutex_);
  return shared_.mass_changes;
}

}  // namespace corvessa::service
