/*
 * Signs an account out in a fixed order: engine, watcher, server, local state. The server's answer
 * is held back until the local clean-up is done, so a refusal does not prevent it.
 */
#include <utility>

#include "service/log/logfile.h"
#include "service/logout.h"
#include "service/sync_service.h"

namespace corvessa::service {

std::expected<void, ServiceError> SyncService::logout(SyncService service, SignOutBounds bounds) {
  logfile::info("disconnessione: richiesta");
  service.ask_to_stop();
  const bool engine_late = !service.join_within(bounds.engine);
  if (engine_late) {
    logfile::warn("disconnessione: il motore non si è fermato in tempo, si prosegue");
  }
  // Nothing is reported of the folder while its markers go.
  service.stop_watching();
  auto answer = server_sign_out(service.api_, bounds.server);
  // `exchange` empties the service's own member, so the state folder has one owner while it is
  // removed. The clean-up is also told whether the engine may still be running.
  sign_out_locally({.http = service.http_,
                    .state_dir = std::exchange(service.state_dir_, std::nullopt),
                    .data_dir = service.data_dir_,
                    .server_url = service.server_url_,
                    .email = service.email_,
                    .local_root = service.local_root_,
                    .engine_late = engine_late});
  return sign_out_result(std::move(answer));
}

}  // namespace corvessa::service
