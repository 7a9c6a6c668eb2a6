#include "desktop/bridge/start.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "desktop/bridge/config.h"
#include "desktop/bridge/failure_guard.h"
#include "desktop/bridge/proxy.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/spawn.h"
#include "desktop/bridge/wipe.h"
#include "desktop/bridge/workers.h"
#include "engine/bandwidth.h"
#include "service/account/state_dir.h"
#include "service/commands.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"
#include "service/signin/secret_service.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;

// How often a start waiting for old services to stop looks whether it is
// still wanted.
constexpr std::chrono::milliseconds kStopsPoll{50};
using service::SyncService;

bool failed_with(const StartResult& result, ServiceError::Kind kind) {
  return !result && result.error().kind() == kind;
}

// Asked once: the answer needs the session bus and does not change.
bool keychain_missing() {
  static const bool missing = service::signin::secret_service_missing();
  return missing;
}

// Runs on the stopper thread.
void shut_down(Slot taken) {
  auto* service = std::get_if<SyncService>(&taken);
  if (service == nullptr) return;
  ignoring_failure([&] {
    service->send(service::Command::Shutdown{});
    // Dropping the service joins "motore".
    taken.emplace<slot::Stopped>();
  });
}

// Shuts `taken` down on a stopper thread, counted in `stoppers` until it and
// `after` have run; `done` is set then.
void shut_down_aside(
    App& app, Slot taken, std::promise<void> done, std::function<void()> after = [] {}) {
  std::shared_ptr<Work> work = work_of(app);
  work->stoppers.enter();
  auto task = [work, taken = std::make_shared<Slot>(std::move(taken)),
               done = std::make_shared<std::promise<void>>(std::move(done)),
               after = std::move(after)]() mutable {
    shut_down(std::move(*taken));
    ignoring_failure(after);
    work->stoppers.leave();
    done->set_value();
  };
  // Without a thread of its own the service stops here: it must not run on
  // beside a newer one.
  if (!spawn(task)) task();
}

class Starter {
 public:
  Starter(std::shared_ptr<App> app, std::uint64_t generation, settings::Account account,
          StartParts parts)
      : app_(std::move(app)),
        generation_(generation),
        account_(std::move(account)),
        parts_(std::move(parts)) {}

  void run() {
    stops_deadline_ = std::chrono::steady_clock::now() + kStopWait;
    std::uint64_t wait_s = kKeyringFirstWaitS;
    for (;;) {
      std::optional<StartResult> result = attempt_while_locked();
      if (!result) return;
      if (failed_with(*result, ServiceError::Kind::kKeychainUnavailable)) {
        if (parts_.secret_service_missing()) {
          service::logfile::warn(
              "nessun portachiavi nella sessione: serve un nuovo accesso (D130)");
          result = std::unexpected(ServiceError(ServiceError::Kind::kLoginRequired));
        } else {
          if (!put(std::move(*result))) return;
          service::logfile::warn(fmt::format(
              "portachiavi non disponibile all'avvio: nuovo tentativo fra {} s", wait_s));
          if (!sleep_unless_superseded(wait_s * 1000)) return;
          wait_s = std::min(wait_s * 2, kKeyringLastWaitS);
          continue;
        }
      }
      put(std::move(*result));
      return;
    }
  }

 private:
  // A newer start or stop, or a wipe, which must find no service of its
  // account.
  bool superseded() const {
    return app_->state.start_generation != generation_ || app_->state.wipe_started;
  }

  // Until every service being shut down has let go of the state folder, the
  // one of an older start that got through late included; false once
  // superseded. A stop that does not end in time counts as done: the
  // attempts wait for the lock anyway.
  bool wait_for_stops() {
    while (std::chrono::steady_clock::now() < stops_deadline_ &&
           !work_of(*app_)->stoppers.wait_idle_for(kStopsPoll)) {
      if (superseded()) return false;
    }
    return !superseded();
  }

  // The start's result, tried again while the state folder is locked; none
  // once superseded.
  std::optional<StartResult> attempt_while_locked() {
    for (int attempt = 1;; ++attempt) {
      if (!wait_for_stops()) return std::nullopt;
      StartResult result = parts_.start(app_, account_);
      if (!failed_with(result, ServiceError::Kind::kAlreadyRunning) || attempt == kLockedAttempts) {
        return result;
      }
      app_->clock->sleep_ms(kLockedPauseMs);
    }
  }

  // In short sleeps, so that a newer start or stop ends the thread soon.
  bool sleep_unless_superseded(std::uint64_t ms) {
    for (std::uint64_t slept = 0; slept < ms; slept += kLockedPauseMs) {
      app_->clock->sleep_ms(kLockedPauseMs);
      if (superseded()) return false;
    }
    return true;
  }

  // Into the slot, unless superseded; a service that does not get there is
  // shut down like a stopped one, so that the start after it waits for it.
  bool put(StartResult result) {
    const bool written = app_->state.slot.with([&](Slot& slot) {
      // Checked under the lock: a stop moves the generation on under it too.
      if (superseded()) return false;
      if (result) {
        SyncService& service = slot.emplace<SyncService>(std::move(*result));
        // The protection the start read may have been changed since, and the
        // change sent to a slot still starting, which drops it.
        service.send(service::Command::SetProtection{.protection =
                                                         protection(settings::load(*app_->paths))});
      } else if (!settings::load(*app_->paths).configured()) {
        // The account left the settings meanwhile: a wipe found its
        // credentials.
        slot.emplace<slot::Stopped>();
      } else {
        slot.emplace<ServiceError>(std::move(result.error()));
      }
      return true;
    });
    if (written) {
      changed(*app_);
    } else if (result) {
      shut_down_aside(*app_, Slot(std::move(*result)), {}, [app = app_, account = account_] {
        // Opened after a sign-out or a wipe cleared the account's state,
        // which must stay gone.
        const settings::Settings now = settings::load(*app->paths);
        if (now.server_url == account.server_url && now.email == account.email) return;
        if (std::optional<std::filesystem::path> data_dir = app->paths->data_dir()) {
          service::account::forget_account(data_dir->string(), account.server_url, account.email);
        }
      });
    }
    return written;
  }

  std::shared_ptr<App> app_;
  const std::uint64_t generation_;
  const settings::Account account_;
  const StartParts parts_;
  std::chrono::steady_clock::time_point stops_deadline_;
};

}  // namespace

StartParts StartParts::standard() {
  return {.start = bridge::start, .secret_service_missing = keychain_missing};
}

void start_from_settings(const std::shared_ptr<App>& app, const StartParts& parts) {
  const settings::Settings settings = settings::load(*app->paths);
  engine::bandwidth::set_limits(settings.bandwidth_up_kbps.value_or(0),
                                settings.bandwidth_down_kbps.value_or(0));

  std::optional<settings::Account> account = settings.configured();
  if (!account) {
    (void)stop(*app);
    changed(*app);
    return;
  }
  // The service stopped here is waited for with any other still stopping.
  (void)stop(*app);
  const std::optional<std::uint64_t> generation =
      app->state.slot.with([&](Slot& slot) -> std::optional<std::uint64_t> {
        // The account of a wipe under way must not come back, whatever the
        // settings still say.
        if (app->state.wipe_started) return std::nullopt;
        slot.emplace<slot::Starting>();
        return ++app->state.start_generation;
      });
  changed(*app);
  if (!generation) return;

  auto starter = std::make_shared<Starter>(app, *generation, std::move(*account), parts);
  std::shared_ptr<Work> work = work_of(*app);
  work->starters.enter();
  if (!spawn([starter, work] {
        starter->run();
        work->starters.leave();
      })) {
    work->starters.leave();
    app->state.slot.with([&](Slot& slot) {
      if (app->state.start_generation == *generation) {
        slot.emplace<ServiceError>(ServiceError::Kind::kInternal);
      }
    });
    changed(*app);
  }
}

Slot take_slot(App& app) {
  return app.state.slot.with([&](Slot& slot) {
    ++app.state.start_generation;
    Slot taken = std::move(slot);
    slot.emplace<slot::Stopped>();
    return taken;
  });
}

StopDone stop(App& app) {
  std::promise<void> done;
  StopDone answer = done.get_future();
  Slot taken = take_slot(app);
  app.state.engine_state.with([](auto& state) { state.reset(); });
  shut_down_aside(app, std::move(taken), std::move(done));
  return answer;
}

StartResult start(const std::shared_ptr<App>& app, const settings::Account& account) {
  const std::optional<std::filesystem::path> data_dir = app->paths->data_dir();
  if (!data_dir) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  std::error_code error;
  std::filesystem::create_directories(*data_dir, error);
  if (error) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));

  // The settings' proxy, whoever changed it last.
  service::signin::set_proxy_mode(bounded_proxy(settings::load(*app->paths), *app));
  service::ServiceConfig config = service_config(*app, account, data_dir->string());
  std::shared_ptr<protocol::TokenStore> store =
      token_store(*app, account.server_url, account.email);
  if (std::optional<ServiceError> refused = refuse_wiped_start(*app, data_dir->string(), *store)) {
    return std::unexpected(std::move(*refused));
  }
  return or_on_failure(
      [&] {
        return SyncService::start(std::move(config), std::move(store),
                                  event_callback(app, account));
      },
      StartResult(std::unexpected(ServiceError(ServiceError::Kind::kInternal))));
}

}  // namespace corvessa::desktop::bridge
