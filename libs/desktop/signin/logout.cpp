#include "desktop/signin/logout.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "desktop/bridge/config.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/workers.h"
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
  auto* running = std::get_if<service::SyncService>(&taken);
  // Without a service, a start already past its last check, or a service
  // still stopping, may hold the state folder: they get the share of the
  // bound a running service's engine would have. One that gets through
  // later gives its state up again (see `bridge::start_from_settings`).
  if (running == nullptr) {
    const std::shared_ptr<bridge::Work> work = bridge::work_of(app);
    const auto deadline = std::chrono::steady_clock::now() + kStartsWait;
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
    };
    (void)(work->starters.wait_idle_for(left()) && work->stoppers.wait_idle_for(left()));
  }
  std::expected<void, ServiceError> result =
      running != nullptr ? service::SyncService::logout(std::move(*running)) : logout_offline(app);

  forget_account(app);
  app.state.engine_state.with([](auto& state) { state.reset(); });
  bridge::clear_activity(app);
  bridge::changed(app);
  return result;
}

}  // namespace corvessa::desktop::signin
