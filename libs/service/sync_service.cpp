/*
 * Starts, owns and stops the worker thread that runs one account's sync engines. A start loads the
 * credentials, builds the HTTP client, prepares the local and state folders, then opens the fleet
 * on the worker and waits for the outcome before the folder is watched. Afterwards the service and
 * the worker are linked by a message channel, a shared snapshot that the status is read from, and
 * one stop source whose tokens reach the engine and the HTTP transfers. To stop, the service sends
 * a shutdown message and requests the stop, then joins the thread or, past a time limit, detaches
 * it.
 */
#include "service/sync_service.h"

#include <fmt/format.h>
#include <pthread.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "http/auth.h"
#include "service/account/binding.h"
#include "service/account/logo_cache.h"
#include "service/engine_adjustments.h"
#include "service/fleet/fleet.h"
#include "service/fleet/run_loop.h"
#include "service/layout/marker.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"
#include "service/watch/signals.h"

namespace corvessa::service {
namespace {

// Linux accepts at most 15 characters plus the terminating zero for a thread name, so a longer one
// would not take effect.
constexpr const char* kEngineThread = "motore";
constexpr std::string_view kStateDb = "stato.db";

// Both failures become nullopt, so a server that gives no description does not prevent the start;
// the later steps receive the absent value and cope with it.
std::optional<protocol::ServerInfo> read_server_info(const ServiceConfig& config) {
  auto auth = http::HttpAuth::create(config.server_url, signin::client_options(config.device));
  if (!auth) return std::nullopt;
  auto info = (*auth)->server_info();
  if (!info) return std::nullopt;
  return std::move(*info);
}

bool create_dirs(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The return value of `create_directories` is no use here, since it is false for a folder that
  // already existed. The error code and this second look decide instead.
  return !error && std::filesystem::is_directory(path, error);
}

// A folder this account synchronised before is never recreated empty: it is
// more likely an unmounted disk than a deleted folder.
std::expected<void, ServiceError> ensure_local_root(const ServiceConfig& config,
                                                    const account::Binding& binding) {
  std::error_code error;
  // A failed lookup also yields false, so an unreadable path goes on to the checks below like a
  // missing one.
  if (std::filesystem::is_directory(config.local_root, error)) return {};
  if (account::state_exists(config.data_dir, binding)) {
    logfile::warn("cartella sincronizzata non raggiungibile: non viene ricreata");
    return std::unexpected(ServiceError(ServiceError::Kind::kLocalFolder));
  }
  // Reached only when no state exists for this binding of server, address and folder, so creating
  // an empty root cannot be mistaken for the user having deleted everything.
  if (!create_dirs(config.local_root)) {
    return std::unexpected(ServiceError(ServiceError::Kind::kLocalFolder));
  }
  return {};
}

std::shared_ptr<Snapshot> initial_snapshot(const ServiceConfig& config,
                                           const ServiceConnection& connection) {
  const auto hash = [&](bool dark) -> std::optional<std::string> {
    auto logo = account::logo::saved(config.data_dir, dark, config.server_url, connection.email);
    if (!logo) return std::nullopt;
    return std::move(logo->hash);
  };
  // Borrows from `connection` for the length of this function; null stands for a server that gave
  // no description.
  const protocol::ServerInfo* info = connection.server_info ? &*connection.server_info : nullptr;
  return std::make_shared<Snapshot>(Shared::initial(info, hash(false), hash(true)));
}

// Opens the watcher on `root`; a watch limit is told to the loop, any other
// failure leaves the service to its periodic full scans.
std::unique_ptr<watch::Watcher> watch_root(const std::string& root, const Sender<Msg>& tx) {
  auto watcher = watch::Watcher::create(watch::forwarding_to(tx));
  if (!watcher) {
    if (watcher.error().is_limit()) tx.send(Msg::WatchLimit{});
    return nullptr;
  }
  // A failure here still returns the watcher, unlike a failed `create`, which returns null.
  if (auto watched = (*watcher)->watch(root); !watched && watched.error().is_limit()) {
    tx.send(Msg::WatchLimit{});
  }
  return std::move(*watcher);
}

}  // namespace

std::expected<SyncService, ServiceError> SyncService::start(
    ServiceConfig config, std::shared_ptr<protocol::TokenStore> store,
    fleet::DesktopCallback callback) {
  auto loaded = store->try_load();
  if (!loaded) {
    logfile::warn(fmt::format("portachiavi non disponibile all'avvio: {}", loaded.error()));
    return std::unexpected(ServiceError(ServiceError::Kind::kKeychainUnavailable));
  }
  // The check above is for a keyring that failed to answer; this one is for a keyring that
  // answered but holds no credentials, which calls for a sign-in.
  if (!*loaded) return std::unexpected(ServiceError(ServiceError::Kind::kLoginRequired));

  auto client =
      http::HttpSync::create(config.server_url, signin::client_options(config.device), store);
  if (!client) return std::unexpected(ServiceError::from(std::move(client.error())));
  std::shared_ptr<http::HttpSync> http = std::move(*client);

  std::optional<protocol::ServerInfo> info = read_server_info(config);
  // Has to come before `info` is moved into the connection. Without a description the client keeps
  // its own setting.
  if (info) http->set_device_wipe_supported(info->device_wipe_enabled());

  // One client is stored under two types: `api` as the interface the engines use, `http` as the
  // concrete class that can take a transfer stop.
  ServiceConnection connection{.server_info = std::move(info),
                               .email = std::move((*loaded)->account_email),
                               .api = http,
                               .http = http};
  return start_with(std::move(config), std::move(connection), std::move(callback));
}

std::expected<SyncService, ServiceError> SyncService::start_with(ServiceConfig config,
                                                                 ServiceConnection connection,
                                                                 fleet::DesktopCallback callback) {
  if (!create_dirs(config.data_dir)) {
    return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  }
  const account::Binding binding =
      account::Binding::normalised(config.server_url, connection.email, config.local_root);
  // Runs before `open_state`, because it asks whether state was already there, which must be
  // answered before this start opens state of its own.
  if (auto root = ensure_local_root(config, binding); !root) {
    return std::unexpected(std::move(root.error()));
  }
  auto state_dir = account::open_state(config.data_dir, binding);
  if (!state_dir) return std::unexpected(std::move(state_dir.error()));

  std::shared_ptr<Snapshot> shared = initial_snapshot(config, connection);
  logfile::info(fmt::format("servizio avviato: versione {}, archivio {}, dispositivo {}",
                            config.device.client_version, config.server_url,
                            config.device.device_id));
  EngineAdjustments adjusted = adjust_engine(config.engine, connection.server_info);
  // Both tokens come from one source, so a single `request_stop` reaches the engine and the
  // transfers. They stay connected when the source is later moved into the service.
  std::stop_source stopping;
  adjusted.engine.stop = stopping.get_token();
  if (connection.http) connection.http->set_transfer_stop(stopping.get_token());

  // Server description and client are copied rather than moved out of `connection`, which is still
  // needed for the logo owner, the thread and the service itself.
  fleet::FleetParams params{
      .config = std::move(adjusted.engine),
      .server = connection.server_info,
      .root = config.local_root,
      .state_dir = state_dir->path(),
      .db_path = state_dir->path() + "/" + std::string(kStateDb),
      .names = config.names,
      .marker = layout::RootMarker::normalised(config.server_url, connection.email),
      .protection = config.protection,
      .client = connection.api,
      .shared = shared,
      .callback = std::move(callback),
      .marker_owed = state_dir->marker_owed(),
  };
  fleet::LogoOwner owner{
      .data_dir = config.data_dir, .server_url = config.server_url, .email = connection.email};

  auto [tx, rx] = make_channel<Msg>();
  // An engine's state database stays with the thread that opened it, so the
  // fleet opens on "motore" and the start waits for the outcome.
  std::promise<std::expected<void, ServiceError>> opened;
  // The futures must be taken before the promises are moved into the lambda, as a moved-from
  // promise has no state to give one.
  auto opening = opened.get_future();
  std::promise<void> ended;
  std::shared_future<void> ended_future = ended.get_future().share();
  std::thread thread;
  // The `std::thread` constructor throws `std::system_error` when no thread can be started.
  try {
    // The worker captures by value or by move, since `config` and `connection` are gone once this
    // function returns. The lambda is mutable because it moves its captures out again.
    thread =
        std::thread([params = std::move(params), opened = std::move(opened),
                     ended = std::move(ended), owner = std::move(owner), timing = config.timing,
                     http = connection.http, rx = std::move(rx)]() mutable {
          ::pthread_setname_np(::pthread_self(), kEngineThread);
          auto fleet = fleet::Fleet::open(std::move(params));
          if (!fleet) {
            opened.set_value(std::unexpected(std::move(fleet.error())));
          } else {
            opened.set_value({});
            fleet::run_loop(std::move(*fleet), http.get(), owner, timing, std::move(rx));
          }
          // Reached both after a failed opening and after the loop returns, so whoever waits on
          // the future is released either way.
          ended.set_value();
        });
  } catch (const std::system_error&) {
    return std::unexpected(ServiceError(ServiceError::Kind::kInternal));
  }
  // Blocks until the worker reports. After a failure it runs no loop and ends by itself, so the
  // join is short; it cannot be left out, because destroying a joinable `std::thread` terminates
  // the program.
  if (auto fleet = opening.get(); !fleet) {
    thread.join();
    return std::unexpected(std::move(fleet.error()));
  }

  // Comes after the fleet has opened, so a failed start has no watcher to close.
  std::unique_ptr<watch::Watcher> watcher = watch_root(config.local_root, tx);
  return SyncService(std::move(tx), std::move(watcher), config, std::move(connection.email),
                     std::move(*state_dir), std::move(shared), std::move(connection.api),
                     std::move(thread), std::move(ended_future), std::move(connection.http),
                     std::move(adjusted.trash_limits), std::move(stopping));
}

SyncService::SyncService(Sender<Msg> tx, std::unique_ptr<watch::Watcher> watcher,
                         const ServiceConfig& config, std::string email,
                         account::StateDir state_dir, std::shared_ptr<Snapshot> shared,
                         std::shared_ptr<protocol::SyncApi> api, std::thread thread,
                         std::shared_future<void> ended, std::shared_ptr<http::HttpSync> http,
                         std::shared_ptr<const protocol::TrashLimits> trash_limits,
                         std::stop_source stopping)
    : tx_(std::move(tx)),
      watcher_(std::move(watcher)),
      data_dir_(config.data_dir),
      local_root_(config.local_root),
      server_url_(config.server_url),
      app_id_(config.app_id),
      email_(std::move(email)),
      state_dir_(std::move(state_dir)),
      shared_(std::move(shared)),
      api_(std::move(api)),
      thread_(std::move(thread)),
      ended_(std::move(ended)),
      http_(std::move(http)),
      trash_limits_(std::move(trash_limits)),
      stopping_(std::move(stopping)) {}

SyncService::~SyncService() { stop_thread(); }

void SyncService::send(Command command) const { tx_.send(Msg(std::move(command))); }

void SyncService::ask_to_stop() {
  // Sent before the stop is requested, so that a loop released from a transfer by the stop already
  // has its shutdown message on the way.
  send(Command::Shutdown{});
  stopping_.request_stop();
}

void SyncService::stop_thread() {
  ask_to_stop();
  // Not joinable after a move, nor after `join_within` has joined or detached it. The destructor
  // still passes here in those cases, and joining again would throw.
  if (thread_.joinable()) thread_.join();
}

bool SyncService::join_within(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return true;
  // `std::thread` has no timed join, so the wait is on the future that the worker fulfils as its
  // last step; the join below then takes hardly any time.
  if (ended_.wait_for(bound) != std::future_status::ready) {
    // From here the worker lives on its own captures, and the destructor will not wait for it.
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

void SyncService::stop_watching() { watcher_.reset(); }

std::optional<TrashHandle> SyncService::trash() const {
  if (!trash_limits_) return std::nullopt;
  return TrashHandle{
      .sender = tx_, .workspace = std::nullopt, .api = api_, .limits = trash_limits_};
}

std::optional<TrashHandle> SyncService::workspace_trash(std::string_view workspace_id) const {
  if (!trash_limits_) return std::nullopt;
  auto scoped = api_->workspace(workspace_id);
  // Two different answers end here: an error, and a success holding a null client.
  if (!scoped || !*scoped) return std::nullopt;
  return TrashHandle{.sender = tx_,
                     .workspace = std::string(workspace_id),
                     .api = std::shared_ptr<protocol::SyncApi>(std::move(*scoped)),
                     .limits = trash_limits_};
}

}  // namespace corvessa::service
