#include "desktop/signin/logout.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "desktop/bridge/config.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/start.h"
#include "desktop/settings/settings.h"
#include "service/logout.h"
#include "service/sync_service.h"

namespace corvessa::desktop::signin {
namespace {

using service::ServiceError;

// The account in the settings, signed out without a service; nothing to do
// when the settings name none.
std::expected<void, ServiceError> logout_offline(App& app) {
  const settings::Settings settings = settings::load(*app.paths);
  const std::optional<std::filesystem::path> data_dir = app.paths->data_dir();
  if (!settings.server_url || !settings.email || !data_dir) return {};
  return service::logout_offline(*settings.server_url, bridge::device_info(app),
                                 bridge::token_store(app, *settings.server_url, *settings.email),
                                 data_dir->string(), *settings.email, settings.local_root);
}

void forget_account(App& app) {
  (void)settings::update(*app.paths, [](settings::Settings& s) {
    if (s.server_url) s.last_server_url = s.server_url;
    s.server_url.reset();
    s.email.reset();
    s.local_root.reset();
  });
}

}  // namespace

std::expected<void, ServiceError> logout(App& app) {
  // Under the slot's lock with the generation moved on: a starter that ends
  // later leaves the slot alone.
  Slot taken = bridge::take_slot(app);
  // A start already past its last check would open the state folder again
  // after the clean-up below: it gives up once it gets through.
  app.state.starters.wait_idle();
  auto* running = std::get_if<service::SyncService>(&taken);
  std::expected<void, ServiceError> result =
      running != nullptr ? service::SyncService::logout(std::move(*running)) : logout_offline(app);

  forget_account(app);
  app.state.engine_state.with([](auto& state) { state.reset(); });
  bridge::clear_activity(app);
  bridge::changed(app);
  return result;
}

}  // namespace corvessa::desktop::signin
