/*
 * Shuts a service down, wipes its account from the device and returns what is still needed to
 * confirm the wipe to the server: the report, the connection objects and the keyring.
 */
#include <chrono>
#include <utility>

#include "service/sync_service.h"
#include "service/wipe/wipe_account.h"

namespace corvessa::service {
namespace {

std::uint64_t now_s() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // With the clock set before 1970, the unsigned result would turn a negative time into a huge
  // number.
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace

wipe::PendingWipeDone SyncService::wipe(SyncService service, const wipe::WipeGuard& guard,
                                        wipe::Keyring keyring) {
  // No engine, watcher or lock may outlive this point: the folder and the
  // state databases go next.
  service.stop_thread();
  service.stop_watching();
  service.state_dir_.reset();

  std::optional<protocol::StoredCredentials> credentials;
  if (service.http_) credentials = service.http_->credentials();
  const protocol::WipeDoneReport report = wipe::wipe_account({
      .local_root = service.local_root_,
      .server_url = service.server_url_,
      .email = service.email_,
      .data_dir = service.data_dir_,
      .app_id = service.app_id_,
      .credentials = std::move(credentials),
      .guard = guard,
      .now_s = now_s(),
      .keyring = keyring,
  });
  // The call above got a copy of `keyring`, so it can be moved from here.
  return {.data_dir = service.data_dir_,
          .api = service.api_,
          .http = service.http_,
          .report = report,
          .app_id = service.app_id_,
          .keyring = std::move(keyring)};
}

}  // namespace corvessa::service
