#include "desktop/bridge/wipe.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "desktop/bridge/config.h"
#include "desktop/bridge/failure_guard.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/spawn.h"
#include "desktop/bridge/start.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/window/main_window.h"
#include "service/sync_service.h"
#include "service/wipe/confirm.h"
#include "service/wipe/pending.h"

namespace corvessa::desktop::bridge {
namespace {

// The account goes; its server stays as the one to offer at the next sign-in.
void mark_wiped(const Paths& paths) {
  (void)settings::update(paths, [](settings::Settings& s) {
    if (s.server_url) s.last_server_url = s.server_url;
    s.server_url.reset();
    s.email.reset();
    s.local_root.reset();
    s.wiped = true;
  });
}

}  // namespace

service::wipe::WipeGuard wipe_guard(const Paths& paths) {
  service::wipe::WipeGuard guard;
  for (const auto& dir : {paths.data_dir(), paths.config_dir()}) {
    if (dir) guard.protected_paths.push_back(dir->string());
  }
  if (std::optional<std::filesystem::path> home = paths.home()) guard.home = home->string();
  return guard;
}

void start_wipe(const std::shared_ptr<App>& app) {
  const bool started = spawn([app] {
    ignoring_failure([&] { run_wipe(*app); });
    app->state.wipe_started = false;
  });
  if (!started) app->state.wipe_started = false;
}

void run_wipe(App& app) {
  // A starter in flight gives up, and the slot stays stopped from here on.
  Slot taken = take_slot(app);
  auto* running = std::get_if<service::SyncService>(&taken);
  if (running == nullptr) return;

  service::wipe::PendingWipeDone pending =
      service::SyncService::wipe(std::move(*running), wipe_guard(*app.paths), app.keyring);
  mark_wiped(*app.paths);
  app.state.engine_state.with([](auto& state) { state.reset(); });
  clear_activity(app);
  changed(app);
  notify::show(app, "notify.device_wiped");
  main_window::show(app);

  if (!pending.send()) retry_wipe_done(app);
}

void retry_wipe_done(App& app) {
  const std::optional<std::filesystem::path> data_dir = app.paths->data_dir();
  if (!data_dir) return;
  const protocol::DeviceInfo device = device_info(app);
  const service::wipe::RetryParts parts{.clock = app.clock, .keyring = app.keyring};
  const auto attempt = [&] {
    return service::wipe::retry_wipe_done(data_dir->string(), device,
                                          std::string(app_config::kIdentifier),
                                          wipe_guard(*app.paths), parts);
  };
  if (attempt() != service::wipe::WipeRetry::kTryLater) return;
  for (const std::uint64_t wait_ms : kWipeRetryWaitsMs) {
    app.clock->sleep_ms(wait_ms);
    if (attempt() != service::wipe::WipeRetry::kTryLater) return;
  }
}

void resume_pending_wipe(const std::shared_ptr<App>& app) {
  const std::optional<std::filesystem::path> data_dir = app->paths->data_dir();
  if (!data_dir || !service::wipe::wipe_pending(data_dir->string())) return;

  const settings::Settings settings = settings::load(*app->paths);
  if (settings.server_url && settings.email) {
    std::shared_ptr<protocol::TokenStore> store =
        token_store(*app, *settings.server_url, *settings.email);
    std::optional<protocol::StoredCredentials> credentials = store->load();
    if (credentials && service::wipe::wipe_pending_for(data_dir->string(), *credentials)) {
      store->clear();
      mark_wiped(*app->paths);
    }
  }
  // Without a thread, the next start tries again.
  (void)spawn([app] { ignoring_failure([&] { retry_wipe_done(*app); }); });
}

}  // namespace corvessa::desktop::bridge
