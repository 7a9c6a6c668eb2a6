#include "desktop/bridge/start.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "desktop/bridge/config.h"
#include "desktop/bridge/failure_guard.h"
#include "desktop/bridge/pump.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/spawn.h"
#include "engine/bandwidth.h"
#include "service/commands.h"
#include "service/log/logfile.h"
#include "service/signin/secret_service.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;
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

class Starter {
 public:
  Starter(std::shared_ptr<App> app, StopDone previous, std::uint64_t generation,
          settings::Account account, StartParts parts)
      : app_(std::move(app)),
        previous_(std::move(previous)),
        generation_(generation),
        account_(std::move(account)),
        parts_(std::move(parts)) {}

  void run() {
    // A stop that does not end in time counts as done: the attempts below
    // wait for the state folder's lock anyway.
    previous_.wait_for(kStopWait);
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
  bool superseded() const { return app_->state.start_generation != generation_; }

  // The start's result, tried again while the state folder is locked; none
  // once superseded.
  std::optional<StartResult> attempt_while_locked() {
    for (int attempt = 1;; ++attempt) {
      if (superseded()) return std::nullopt;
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
  // dropped, which stops it, outside the lock.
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
      } else {
        slot.emplace<ServiceError>(std::move(result.error()));
      }
      return true;
    });
    if (written) changed(*app_);
    return written;
  }

  std::shared_ptr<App> app_;
  StopDone previous_;
  const std::uint64_t generation_;
  const settings::Account account_;
  const StartParts parts_;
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
  StopDone previous = stop(*app);
  const std::uint64_t generation = app->state.slot.with([&](Slot& slot) {
    slot.emplace<slot::Starting>();
    return ++app->state.start_generation;
  });
  changed(*app);

  auto starter =
      std::make_shared<Starter>(app, std::move(previous), generation, std::move(*account), parts);
  app->state.starters.enter();
  if (!spawn([starter, app] {
        starter->run();
        app->state.starters.leave();
      })) {
    app->state.starters.leave();
    app->state.slot.with([&](Slot& slot) {
      if (app->state.start_generation == generation) {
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

  auto task = [taken = std::make_shared<Slot>(std::move(taken)),
               done = std::make_shared<std::promise<void>>(std::move(done))]() mutable {
    shut_down(std::move(*taken));
    done->set_value();
  };
  // Without a thread of its own the service stops here: it must not run on
  // beside a newer one.
  if (!spawn(task)) task();
  return answer;
}

StartResult start(const std::shared_ptr<App>& app, const settings::Account& account) {
  const std::optional<std::filesystem::path> data_dir = app->paths->data_dir();
  if (!data_dir) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  std::error_code error;
  std::filesystem::create_directories(*data_dir, error);
  if (error) return std::unexpected(ServiceError(ServiceError::Kind::kInternal));

  service::ServiceConfig config = service_config(*app, account, data_dir->string());
  std::shared_ptr<protocol::TokenStore> store =
      token_store(*app, account.server_url, account.email);
  return or_on_failure(
      [&] { return SyncService::start(std::move(config), std::move(store), event_callback(app)); },
      StartResult(std::unexpected(ServiceError(ServiceError::Kind::kInternal))));
}

}  // namespace corvessa::desktop::bridge
