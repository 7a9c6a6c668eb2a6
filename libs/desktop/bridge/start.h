#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>

#include "desktop/app.h"
#include "desktop/settings/settings.h"
#include "service/service_error.h"
#include "service/sync_service.h"

// Starting the sync service for the account in the settings, and stopping it.
namespace corvessa::desktop::bridge {

// Ready once the stopped service has shut down.
using StopDone = std::future<void>;

// How long a start waits for the service it replaces to shut down.
inline constexpr std::chrono::seconds kStopWait{120};
// A state folder still locked by a service shutting down: attempts, and the
// pause between two.
inline constexpr int kLockedAttempts = 40;
inline constexpr std::uint64_t kLockedPauseMs = 500;
// A keyring that does not answer: the first wait, doubled up to the last.
inline constexpr std::uint64_t kKeyringFirstWaitS = 5;
inline constexpr std::uint64_t kKeyringLastWaitS = 300;

using StartResult = std::expected<service::SyncService, service::ServiceError>;

// What a starter thread reaches outside the desktop layer.
struct StartParts {
  std::function<StartResult(const std::shared_ptr<App>&, const settings::Account&)> start;
  // The desktop has no Secret Service at all.
  std::function<bool()> secret_service_missing;

  // The real ones.
  static StartParts standard();
};

// Stops whatever runs and starts a service for the account in the settings
// on a thread of its own; the outcome reaches the pages through the slot.
// Returns at once.
void start_from_settings(const std::shared_ptr<App>& app,
                         const StartParts& parts = StartParts::standard());

// Takes the service out of the slot and shuts it down on a thread of its
// own; a start in flight gives up. Returns at once.
StopDone stop(App& app);

// Moves the generation on, so that a start in flight gives up, and takes the
// slot's value out, leaving it stopped: both under the slot's lock.
Slot take_slot(App& app);

// The service for `account`, with the event pump as its callback. Blocks for
// the keyring, the server and the opening of the engines.
StartResult start(const std::shared_ptr<App>& app, const settings::Account& account);

}  // namespace corvessa::desktop::bridge
