#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/value.h"
#include "desktop/events/outbox.h"
#include "desktop/links/busy_targets.h"
#include "desktop/update/prepared_update.h"
#include "desktop/update/update_status.h"
#include "desktop/window_size/geometry.h"
#include "engine/events.h"
#include "service/events.h"
#include "service/service_error.h"
#include "service/sync_service.h"
#include "service/web_todo.h"

namespace corvessa::desktop {

// A value behind a lock of its own.
template <class T>
struct Guarded {
  // `f(value)` with the lock held.
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex);
    return std::forward<F>(f)(value);
  }

  std::mutex mutex;
  T value{};
};

namespace slot {
// No service, and none is being started.
struct Stopped {};
// A starter thread is at work.
struct Starting {};
}  // namespace slot

// The running service, or why there is none: the error of the last start.
// Taking the service out of the slot is how it is stopped.
using Slot =
    std::variant<slot::Stopped, slot::Starting, service::SyncService, service::ServiceError>;

// One entry of the activity list or of the attention map.
struct Logged {
  // Milliseconds since the epoch of the latest sighting.
  std::int64_t at = 0;
  // Shared by the lists and the pages' queue: an event is copied nowhere.
  std::shared_ptr<const service::ServiceEvent> event;
  // Sightings in a row; stops at the largest value.
  std::uint32_t count = 1;

  // {"at":...,"event":{...},"count":...}
  base::json::Value to_json() const;

  // By the event's value.
  friend bool operator==(const Logged& a, const Logged& b) {
    return a.at == b.at && *a.event == *b.event && a.count == b.count;
  }
};

inline constexpr std::size_t kActivityLimit = 200;

// How many threads are at some work, and a wait for the last to end.
class Busy {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

// The account whose sign-in succeeded and whose first setup has not finished.
struct PendingLogin {
  std::string server_url;
  std::string email;
  friend bool operator==(const PendingLogin&, const PendingLogin&) = default;
};

// The desktop layer's state, for the life of the process: every field has its
// own lock, and no code holds two of them at once. The slot's lock is held
// across a call into the running service, so the service's own locks nest
// inside it, never the other way.
struct AppState {
  Guarded<Slot> slot;
  // Every start, stop and wipe moves it on; a starter thread that finds
  // another value than its own gives up without touching the slot.
  std::atomic<std::uint64_t> start_generation{0};
  // Starter threads, superseded ones included: one may still be opening the
  // account's state folder, which a sign-out must not clear under it.
  Busy starters;
  // The account's overall state; none while no service reports one.
  Guarded<std::optional<engine::events::EngineState>> engine_state;
  // Newest first, at most `kActivityLimit`; a repeat of the newest event is
  // counted in it.
  Guarded<std::deque<Logged>> activity;
  // By the path the event names, in byte order; entries of different
  // perimeters with the same path share one.
  Guarded<std::map<std::string, Logged, std::less<>>> attention;
  Guarded<std::vector<service::WebTodoItem>> web_todos;
  Guarded<Outbox> to_pages;
  // A wipe thread runs.
  std::atomic<bool> wipe_started{false};
  // A tray refresh waits on the event loop; later requests join it.
  std::atomic<bool> tray_refresh_posted{false};
  // When the tray panel last lost the focus, in `App::clock`'s monotonic
  // milliseconds; none until it first did.
  Guarded<std::optional<std::uint64_t>> panel_blurred_at;
  Guarded<std::optional<PendingLogin>> pending_login;
  // The password-reset address of the archive last probed successfully.
  Guarded<std::optional<std::string>> reset_url;
  // Archive probes begun; only the newest may set `reset_url`, so that an
  // older one ending late does not name another archive's page.
  std::atomic<std::uint64_t> server_checks{0};
  // The legal pages' addresses, acceptance page included, the archives last
  // asked gave: the page may have them opened on any host.
  Guarded<std::vector<std::string>> legal_urls;
  // Shared with the browser sign-in in progress; setting it ends its wait.
  Guarded<std::shared_ptr<std::atomic<bool>>> browser_cancel;
  // Site links being opened or opened a moment ago, on the handle's clock.
  links::BusyTargets site_links_busy;
  // What the pages show about updates. A check that records its outcome
  // takes `pending_update`'s lock inside this one, the one exception to the
  // rule above.
  Guarded<update::UpdateStatus> update_state;
  // The release the last confirming check left for installation.
  Guarded<std::optional<update::PreparedUpdate>> pending_update;
  // The main window's geometry, as placed, seen and written.
  Guarded<window_size::Tracker> window_geometry;
};

}  // namespace corvessa::desktop
