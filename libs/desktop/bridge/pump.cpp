#include "desktop/bridge/pump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/bridge/failure_guard.h"
#include "desktop/bridge/refresh.h"
#include "desktop/bridge/wipe.h"
#include "desktop/events/emitter.h"
#include "desktop/linux/free_memory.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/wall_ms.h"
#include "desktop/window/main_window.h"

namespace corvessa::desktop::bridge {
namespace {

using engine::events::EngineEvent;
using service::ServiceEvent;
using service::ServiceNotice;

enum class Attention { kNone, kPut, kRemove };

// What an event does to the lists and to the window.
struct Handling {
  Attention attention = Attention::kNone;
  // The path the event names: the attention map's key.
  std::string_view key;
  bool activity = false;
  bool show_main_window = false;
};

struct Classify {
  Handling operator()(const EngineEvent::StateChanged&) const { return {}; }
  Handling operator()(const EngineEvent::Progress&) const { return {}; }
  Handling operator()(const EngineEvent::Scanning&) const { return {}; }
  Handling operator()(const EngineEvent::QuotaUpdated&) const { return {}; }
  Handling operator()(const EngineEvent::AttentionResolved& e) const {
    return {.attention = Attention::kRemove, .key = e.path};
  }
  Handling operator()(const EngineEvent::ItemSynced& e) const {
    return {.attention = Attention::kRemove, .key = e.path, .activity = true};
  }
  // A name the server holds and this computer refuses: keyed by the remote path.
  Handling operator()(const EngineEvent::IncompatibleName& e) const {
    return {.attention = Attention::kPut, .key = e.remote_path, .activity = true};
  }
  Handling operator()(const EngineEvent::Rejected& e) const { return put(e.path); }
  Handling operator()(const EngineEvent::ReadOnlyViolation& e) const { return put(e.path); }
  Handling operator()(const EngineEvent::Locked& e) const { return put(e.path); }
  Handling operator()(const EngineEvent::ItemError& e) const { return put(e.path); }
  // The user has to decide.
  Handling operator()(const EngineEvent::MassChangePending&) const { return decide(); }
  Handling operator()(const EngineEvent::UploadGuardTriggered&) const { return decide(); }
  Handling operator()(const ServiceNotice::WebTodo&) const { return {}; }
  // Every other event and notice is only listed.
  template <class T>
  Handling operator()(const T&) const {
    return {.activity = true};
  }

  static Handling put(std::string_view path) {
    return {.attention = Attention::kPut, .key = path, .activity = true};
  }
  static Handling decide() { return {.activity = true, .show_main_window = true}; }
};

Handling handling_of(const ServiceEvent& event) {
  if (const auto* engine_event = std::get_if<EngineEvent>(&event.body)) {
    return std::visit(Classify{}, engine_event->variant());
  }
  return std::visit(Classify{}, std::get<ServiceNotice>(event.body).variant());
}

using SharedEvent = std::shared_ptr<const ServiceEvent>;

// Whether the attention map changed.
bool put_attention(AppState& state, std::string_view key, std::int64_t at,
                   const SharedEvent& event) {
  return state.attention.with([&](auto& attention) {
    auto it = attention.find(key);
    if (it == attention.end()) {
      attention.emplace(std::string(key), Logged{.at = at, .event = event, .count = 1});
      return true;
    }
    Logged& entry = it->second;
    const bool differs = *entry.event != *event;
    // A repeat only brings the time forward; the equal event it holds stays.
    if (differs) entry.event = event;
    entry.at = at;
    entry.count = 1;
    return differs;
  });
}

bool remove_attention(AppState& state, std::string_view key) {
  return state.attention.with([&](auto& attention) {
    auto it = attention.find(key);
    if (it == attention.end()) return false;
    attention.erase(it);
    return true;
  });
}

void add_activity(AppState& state, std::int64_t at, const SharedEvent& event) {
  state.activity.with([&](std::deque<Logged>& activity) {
    if (!activity.empty() && *activity.front().event == *event) {
      Logged& newest = activity.front();
      if (newest.count < std::numeric_limits<std::uint32_t>::max()) ++newest.count;
      newest.at = at;
      return;
    }
    activity.push_front({.at = at, .event = event, .count = 1});
    if (activity.size() > kActivityLimit) activity.pop_back();
  });
}

// On the event loop: the events waiting for the pages, a batch per turn so
// that a flood leaves room for input and drawing.
void deliver(App& app) {
  Outbox::Batch batch;
  const bool more = app.state.to_pages.with([&](Outbox& outbox) {
    batch = outbox.take(EventEmitter::kBatch);
    return outbox.posted();
  });
  for (const SharedEvent& event : batch.events) app.events->emit("engine-event", event->to_json());
  // What the dropped events would have made them reload.
  if (batch.missed) app.events->emit("service-changed");
  if (more) app.ui->post([&app] { deliver(app); });
}

// The page's form of an event is made on the event loop: "motore" only
// queues it.
void send_to_pages(App& app, SharedEvent event) {
  const bool post =
      app.state.to_pages.with([&](Outbox& outbox) { return outbox.push(std::move(event)); });
  if (post) app.ui->post([&app] { deliver(app); });
}

// Nothing at all at the entry's place in the local folder; a link counts as
// something, and so does any other failure to look.
bool gone(const std::string& local_root, std::string_view key) {
  while (key.starts_with('/')) key.remove_prefix(1);
  const std::string path = (std::filesystem::path(local_root) / key).string();
  struct stat status;
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// A wipe request belongs to the account its service was started for. One
// that a service stopped for another account still sends is late: the
// account signed in since must not be wiped for it.
bool late_wipe_request(const App& app, const settings::Account& source, const ServiceEvent& e) {
  const auto* notice = std::get_if<ServiceNotice>(&e.body);
  if (notice == nullptr || !notice->get_if<ServiceNotice::DeviceWipeRequested>()) return false;
  const settings::Settings now = settings::load(*app.paths);
  return now.server_url && now.email &&
         (*now.server_url != source.server_url || *now.email != source.email);
}

bool is_incompatible_name(const Logged& entry) {
  const auto* engine_event = std::get_if<EngineEvent>(&entry.event->body);
  return engine_event != nullptr && engine_event->get_if<EngineEvent::IncompatibleName>();
}

}  // namespace

service::fleet::DesktopCallback event_callback(const std::shared_ptr<App>& app,
                                               settings::Account account) {
  return [app, account = std::move(account)](ServiceEvent event) {
    ignoring_failure([&] {
      if (!late_wipe_request(*app, account, event)) pump(app, std::move(event));
    });
  };
}

void pump(const std::shared_ptr<App>& app, ServiceEvent event) {
  AppState& state = app->state;
  SharedEvent shared = std::make_shared<const ServiceEvent>(std::move(event));
  const ServiceEvent& e = *shared;
  const Handling handling = handling_of(e);
  const auto* engine_event = std::get_if<EngineEvent>(&e.body);
  const auto* notice = std::get_if<ServiceNotice>(&e.body);

  if (const auto* changed =
          engine_event ? engine_event->get_if<EngineEvent::StateChanged>() : nullptr;
      changed != nullptr && !e.perimeter) {
    state.engine_state.with([&](auto& engine_state) { engine_state = changed->state; });
    refresh_tray(*app);
    // What a sync's burst freed stays with the allocator otherwise.
    if (changed->state.get_if<engine::events::EngineState::Idle>()) linux::return_free_memory();
  }
  if (handling.show_main_window) {
    main_window::show(*app);
    // The count of what waits for the user may have grown.
    refresh_tray(*app);
  }
  if (notice != nullptr && notice->get_if<ServiceNotice::DeviceWipeRequested>() &&
      !state.wipe_started.exchange(true)) {
    start_wipe(app);
  }
  if (const auto* todo = notice ? notice->get_if<ServiceNotice::WebTodo>() : nullptr) {
    state.web_todos.with([&](auto& todos) { todos = todo->items; });
    refresh_tray(*app);
  }

  if (handling.attention != Attention::kNone || handling.activity) {
    const std::int64_t at = wall_ms(*app->clock);
    bool attention_changed = false;
    if (handling.attention == Attention::kPut) {
      attention_changed = put_attention(state, handling.key, at, shared);
    } else if (handling.attention == Attention::kRemove) {
      attention_changed = remove_attention(state, handling.key);
    }
    if (handling.activity) add_activity(state, at, shared);
    if (attention_changed) refresh_tray(*app);
  }

  notify::for_event(*app, e);
  send_to_pages(*app, std::move(shared));
}

void clear_activity(App& app) {
  app.state.activity.with([](auto& activity) { activity.clear(); });
  app.state.attention.with([](auto& attention) { attention.clear(); });
  app.state.web_todos.with([](auto& todos) { todos.clear(); });
}

bool prune_attention(App& app) {
  const std::optional<std::string> local_root = settings::load(*app.paths).local_root;
  if (!local_root) return false;
  // Looked at without the lock: the pump must not wait on the disk.
  std::vector<std::pair<std::string, Logged>> entries = app.state.attention.with([](auto& map) {
    std::vector<std::pair<std::string, Logged>> copied;
    for (const auto& [key, entry] : map) {
      if (!is_incompatible_name(entry)) copied.emplace_back(key, entry);
    }
    return copied;
  });
  std::erase_if(entries, [&](const auto& entry) { return !gone(*local_root, entry.first); });
  if (entries.empty()) return false;
  return app.state.attention.with([&](auto& map) {
    const std::size_t before = map.size();
    // An entry that changed meanwhile has news of its own.
    for (const auto& [key, entry] : entries) {
      auto it = map.find(key);
      if (it != map.end() && it->second == entry) map.erase(it);
    }
    return map.size() < before;
  });
}

}  // namespace corvessa::desktop::bridge
