#include "desktop/bridge/wipe.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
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
#include "desktop/bridge/workers.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/window/main_window.h"
#include "service/log/logfile.h"
#include "service/sync_service.h"
#include "service/wipe/confirm.h"
#include "service/wipe/pending.h"
#include "service/wipe/wipe_account.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;

// A wipe that a crash interrupted in the folder the settings still name.
bool interrupted_here(const settings::Settings& settings,
                      const std::optional<service::wipe::Pending>& pending) {
  if (!pending || !pending->under_way) return false;
  const service::wipe::UnderWay& target = *pending->under_way;
  return settings.server_url == target.server_url && settings.local_root == target.local_root;
}

// A start that failed for the account just forgotten, meanwhile, leaves no
// error about it: there is no account to start any more.
void drop_failed_start(App& app) {
  const bool dropped = app.state.slot.with([](Slot& slot) {
    if (!std::holds_alternative<ServiceError>(slot)) return false;
    slot.emplace<slot::Stopped>();
    return true;
  });
  if (dropped) changed(app);
}

// Whether the account of the settings is known not to be the one a pending
// wipe names; when it is that one, it is forgotten first. False while the
// keyring cannot tell: the confirmation must not go, and take the pending
// wipe with it, before a start could still find the wiped credentials.
bool stored_account_settled(App& app, const std::string& data_dir) {
  const settings::Settings settings = settings::load(*app.paths);
  if (!settings.server_url || !settings.email) return true;
  std::shared_ptr<protocol::TokenStore> store =
      token_store(app, *settings.server_url, *settings.email);
  auto loaded = store->reload();
  if (!loaded) return false;
  if (*loaded && service::wipe::wipe_pending_for(data_dir, **loaded)) {
    // The account first: a start that finds the credentials gone must find
    // no account either, and end stopped rather than asking for a sign-in.
    mark_wiped(*app.paths);
    store->clear();
    drop_failed_start(app);
  }
  return true;
}

// The deletion of a wipe a crash interrupted, which needs no keyring.
void finish_interrupted(const std::string& data_dir, const service::wipe::WipeGuard& guard) {
  std::optional<service::wipe::Pending> pending = service::wipe::load_pending(data_dir);
  if (pending && pending->under_way) service::wipe::finish_wipe(data_dir, *pending, guard);
}

// The account's wipe without a service: the one of the slot was stopped, or
// never got through its start. The confirmation is saved only when the
// keyring gives the credentials; the deletion happens in any case.
void wipe_without_service(App& app, const settings::Account& account, const std::string& data_dir) {
  std::shared_ptr<protocol::TokenStore> store = token_store(app, account.server_url, account.email);
  std::optional<protocol::StoredCredentials> credentials = store->load();
  const std::string email = credentials ? credentials->account_email : account.email;
  (void)service::wipe::wipe_account({
      .local_root = account.local_root,
      .server_url = account.server_url,
      .email = email,
      .data_dir = data_dir,
      .app_id = std::string(app_config::kIdentifier),
      .credentials = std::move(credentials),
      .guard = wipe_guard(*app.paths),
      .now_s = app.clock->wall_unix_s(),
      .keyring = app.keyring,
  });
  store->clear();
}

}  // namespace

void mark_wiped(const Paths& paths) {
  (void)settings::update(paths, [](settings::Settings& s) {
    if (s.server_url) s.last_server_url = s.server_url;
    s.server_url.reset();
    s.email.reset();
    s.local_root.reset();
    s.wiped = true;
  });
}

service::wipe::WipeGuard wipe_guard(const Paths& paths) {
  service::wipe::WipeGuard guard;
  for (const auto& dir : {paths.data_dir(), paths.config_dir()}) {
    if (dir) guard.protected_paths.push_back(dir->string());
  }
  if (std::optional<std::filesystem::path> cache = paths.cache_dir();
      cache &&
      std::ranges::find(guard.protected_paths, cache->string()) == guard.protected_paths.end()) {
    guard.extra_dirs.push_back(cache->string());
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
  // A starter in flight gives up, and `wipe_started` keeps every road to a
  // start closed until the wipe is over.
  Slot taken = take_slot(app);
  auto* running = std::get_if<service::SyncService>(&taken);
  const std::optional<settings::Account> account = settings::load(*app.paths).configured();
  if (running == nullptr && !account) return;
  // Before anything is deleted: a start that still got through must find
  // no account to sync back into the folder.
  mark_wiped(*app.paths);
  // A start past its last check drops what it made; a stopper lets go of the
  // state folder. Neither may run beside the deletion, unless it outlasts
  // the wait: what it brings back later finds its generation gone.
  const std::shared_ptr<Work> work = work_of(app);
  const auto deadline = std::chrono::steady_clock::now() + kWorkWait;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };
  (void)(work->starters.wait_idle_for(left()) && work->stoppers.wait_idle_for(left()));

  const std::optional<std::filesystem::path> data_dir = app.paths->data_dir();
  std::optional<service::wipe::PendingWipeDone> pending;
  if (running != nullptr) {
    pending = service::SyncService::wipe(std::move(*running), wipe_guard(*app.paths), app.keyring);
  } else if (data_dir) {
    wipe_without_service(app, *account, data_dir->string());
  }
  app.state.engine_state.with([](auto& state) { state.reset(); });
  clear_activity(app);
  changed(app);
  notify::show(app, "notify.device_wiped");
  main_window::show(app);

  if (!pending || !pending->send()) retry_wipe_done(app);
}

std::optional<ServiceError> refuse_wiped_start(App& app, const std::string& data_dir,
                                               protocol::TokenStore& store) {
  if (!service::wipe::wipe_pending(data_dir)) return std::nullopt;
  // What the keyring holds, not what this process remembers of it.
  auto loaded = store.reload();
  if (!loaded) {
    service::logfile::warn(
        fmt::format("portachiavi non disponibile all'avvio: {}", loaded.error()));
    return ServiceError(ServiceError::Kind::kKeychainUnavailable);
  }
  if (!*loaded || !service::wipe::wipe_pending_for(data_dir, **loaded)) return std::nullopt;
  store.clear();
  mark_wiped(*app.paths);
  return ServiceError(ServiceError::Kind::kLoginRequired);
}

void retry_wipe_done(App& app) {
  const std::optional<std::filesystem::path> data_dir = app.paths->data_dir();
  if (!data_dir) return;
  const protocol::DeviceInfo device = device_info(app);
  const service::wipe::WipeGuard guard = wipe_guard(*app.paths);
  const service::wipe::RetryParts parts{.clock = app.clock, .keyring = app.keyring};
  const auto attempt = [&] {
    if (!stored_account_settled(app, data_dir->string())) {
      finish_interrupted(data_dir->string(), guard);
      return service::wipe::WipeRetry::kTryLater;
    }
    return service::wipe::retry_wipe_done(data_dir->string(), device,
                                          std::string(app_config::kIdentifier), guard, parts);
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

  // Without the keyring: the folder of the settings was being emptied, so
  // the account goes before the service could start on it. The thread
  // finishes the deletion; a start checks the credentials themselves.
  if (interrupted_here(settings::load(*app->paths),
                       service::wipe::load_pending(data_dir->string()))) {
    mark_wiped(*app->paths);
  }
  // Without a thread, the next start tries again.
  (void)spawn([app] { ignoring_failure([&] { retry_wipe_done(*app); }); });
}

}  // namespace corvessa::desktop::bridge
