#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/events.h"
#include "protocol/server_info.h"
#include "service/views.h"

namespace corvessa::service {

// Everything the UI shows about the running service. Written on "motore"
// (the fleet and its event sink), read by the desktop's threads.
struct Shared {
  StatusView status;
  SelectionView selection;
  // Held for the user's decision.
  std::vector<MassChangeView> mass_changes;
  // Perimeter keys whose role restriction has been passed on once.
  std::set<std::string> restricted_logged;
  // The last state of each perimeter, folded into the aggregate.
  std::map<std::string, engine::events::EngineState> states;
  // What each perimeter's running cycle still transfers.
  std::map<std::string, ProgressView> progress;

  // Before the first round: syncing, kind unknown, nothing read yet; the
  // settings page from the server information and the hashes of the
  // organisation logos already cached for the account.
  static Shared initial(const protocol::ServerInfo* server, std::optional<std::string> logo,
                        std::optional<std::string> logo_dark);

  friend bool operator==(const Shared&, const Shared&) = default;
};

// The snapshot behind its lock. The readers copy one part out; writers hold
// the lock only to change it, never while calling out.
class Snapshot {
 public:
  explicit Snapshot(Shared initial) : shared_(std::move(initial)) {}

  StatusView status() const;
  SelectionView selection() const;
  std::vector<MassChangeView> pending_mass_changes() const;

  // Runs `change` on the snapshot under the lock and returns its result.
  template <class F>
  decltype(auto) update(F&& change) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(change)(shared_);
  }

 private:
  mutable std::mutex mutex_;
  Shared shared_;
};

}  // namespace corvessa::service
