#pragma once

#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/http_sync.h"
#include "protocol/server_limits.h"
#include "protocol/sync_api.h"
#include "protocol/token_store.h"
#include "service/account/state_dir.h"
#include "service/channel.h"
#include "service/commands.h"
#include "service/fleet/sink.h"
#include "service/logout.h"
#include "service/service_config.h"
#include "service/service_error.h"
#include "service/shared.h"
#include "service/trash_handle.h"
#include "service/views.h"
#include "service/watch/watcher.h"
#include "service/wipe/confirm.h"
#include "service/wipe/guard.h"

namespace corvessa::service {

inline constexpr std::chrono::milliseconds kEngineStopWait{15'000};

// How long a sign-out waits for the engine and for the server.
struct SignOutBounds {
  std::chrono::milliseconds engine = kEngineStopWait;
  std::chrono::milliseconds server = kServerSignOutWait;
};

// The running sync service of one signed-in account: the worker thread
// "motore" with every engine, the file watcher on the synchronised folder
// and the account's locked state folder. Dropping it stops and joins them.
class SyncService {
 public:
  // Loads the credentials from `store`, builds the HTTP client, reads the
  // server's description, then `start_with`. Blocks for the keyring, one
  // request and the opening of the engines.
  static std::expected<SyncService, ServiceError> start(ServiceConfig config,
                                                        std::shared_ptr<protocol::TokenStore> store,
                                                        fleet::DesktopCallback callback);
  // Everything after the credentials and the client exist. Whatever was
  // opened is released again when it fails.
  static std::expected<SyncService, ServiceError> start_with(ServiceConfig config,
                                                             ServiceConnection connection,
                                                             fleet::DesktopCallback callback);

  SyncService(SyncService&&) noexcept = default;
  SyncService& operator=(SyncService&&) = delete;
  ~SyncService();

  // Dropped once the loop has ended.
  void send(Command command) const;
  // Asks the loop to shut down and waits for "motore".
  void stop_thread();

  StatusView status() const { return shared_->status(); }
  // The personal HTTP client, shared; none for a service started without one.
  std::shared_ptr<http::HttpSync> http_client() const { return http_; }
  SelectionView selection() const { return shared_->selection(); }
  std::vector<MassChangeView> pending_mass_changes() const {
    return shared_->pending_mass_changes();
  }

  // None when the server offers no trash.
  std::optional<TrashHandle> trash() const;
  // None also when the server has no scope for the space.
  std::optional<TrashHandle> workspace_trash(std::string_view workspace_id) const;

  // Stops the engine (waiting a bounded time), tells the server within a
  // bound, forgets the credentials and deletes the account's local state and
  // the folder's markers. The error is the server's refusal; the local part
  // is done in every case.
  static std::expected<void, ServiceError> logout(SyncService service, SignOutBounds bounds = {});

  // Stops everything, empties the synchronised folder and the data folder,
  // and saves the server's confirmation for sending.
  static wipe::PendingWipeDone wipe(SyncService service, const wipe::WipeGuard& guard,
                                    wipe::Keyring keyring = wipe::system_keyring());

 private:
  SyncService(Sender<Msg> tx, std::unique_ptr<watch::Watcher> watcher, const ServiceConfig& config,
              std::string email, account::StateDir state_dir, std::shared_ptr<Snapshot> shared,
              std::shared_ptr<protocol::SyncApi> api, std::thread thread,
              std::shared_future<void> ended, std::shared_ptr<http::HttpSync> http,
              std::shared_ptr<const protocol::TrashLimits> trash_limits, std::stop_source stopping);
  // Tells the loop to shut down and ends the transfers in flight, leaving
  // them to resume at the next start.
  void ask_to_stop();

  // Joins "motore" once it has ended within `bound`; false when it had not,
  // and then leaves it running detached.
  bool join_within(std::chrono::milliseconds bound);
  // The watcher's thread is joined: nothing is reported afterwards.
  void stop_watching();

  Sender<Msg> tx_;
  std::unique_ptr<watch::Watcher> watcher_;
  std::string data_dir_;
  std::string local_root_;
  std::string server_url_;
  std::string app_id_;
  std::string email_;
  std::optional<account::StateDir> state_dir_;
  std::shared_ptr<Snapshot> shared_;
  std::shared_ptr<protocol::SyncApi> api_;
  std::thread thread_;
  // Ready once "motore" has dropped the fleet.
  std::shared_future<void> ended_;
  std::shared_ptr<http::HttpSync> http_;
  std::shared_ptr<const protocol::TrashLimits> trash_limits_;
  std::stop_source stopping_;
};

}  // namespace corvessa::service
