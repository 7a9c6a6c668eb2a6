#include "desktop/commands/updates.h"

#include <chrono>
#include <utility>

#include "desktop/bridge/start.h"
#include "desktop/update/check.h"
#include "desktop/update/install.h"
#include "desktop/update/proxy_secrets.h"
#include "desktop/update/restart.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::commands {
namespace {

constexpr std::chrono::seconds kServiceStopWait{5};

update::UpdateStatus stored_status(App& app) {
  return app.state.update_state.with([](const update::UpdateStatus& status) { return status; });
}

Answer internal() {
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

}  // namespace

Answer update_status(CommandContext& context, const Args&) {
  return Answer::success(stored_status(*context.app).to_json());
}

Answer check_updates(CommandContext& context, const Args&) {
  const std::optional<update::UpdaterKey> key = update::updater_key();
  if (!key) return Answer::success(stored_status(*context.app).to_json());
  // A check that ends abnormally answers the empty status, never an error.
  try {
    return Answer::success(update::run_check(*context.app, *key).to_json());
  } catch (...) {
    return Answer::success(update::UpdateStatus{}.to_json());
  }
}

Answer install_update(CommandContext& context, const Args&) {
  return install_update_with(context, update::restart_as);
}

Answer install_update_with(CommandContext& context, const Restart& restart) {
  App& app = *context.app;
  // Taken, not copied: a second call while this one downloads finds none,
  // and a failed installation waits for the next check to prepare it again.
  std::optional<update::PreparedUpdate> pending =
      app.state.pending_update.with([](auto& prepared) { return std::exchange(prepared, {}); });
  if (!pending) return Answer::success(nullptr);
  if (auto installed = update::install(*pending); !installed) {
    const update::ProxySecrets secrets(pending->options.proxy, pending->url);
    service::logfile::warn("aggiornamento non installato: " + secrets.redact(installed.error()));
    return internal();
  }

  // The service keeps running until the new package is in place.
  (void)bridge::stop(app).wait_for(kServiceStopWait);
  if (restart(pending->target)) {
    // The old program goes on: it needs its service back.
    bridge::start_from_settings(context.app);
    return internal();
  }
  return Answer::success(nullptr);
}

}  // namespace corvessa::desktop::commands
