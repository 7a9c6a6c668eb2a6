/*
 * Gives the commands and the tray their view of the service kept in the application's slot. The
 * slot holds one alternative at a time, so each function first asks whether a `SyncService` is
 * there and otherwise gives its own neutral answer. Most go through the slot's `with`, which may
 * wait for the lock. `running` and `status_without_waiting` only try the lock and settle for a
 * coarser answer when another thread has it. User commands enter at `send_from`, which passes them
 * on to `send`.
 */
#include "desktop/bridge/status.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/to_value.h"
#include "desktop/bridge/failure_guard.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;
using service::SyncService;

// The Italian words that end the log line of a pause or a resume.
std::string_view source_text(CommandSource source) {
  switch (source) {
    case CommandSource::kMainWindow:
      return "finestra principale";
    case CommandSource::kTrayPanel:
      return "pannello dell'icona";
    case CommandSource::kTrayMenu:
      return "menu dell'icona";
  }
  // Reached only by a value outside the enumerators; the log line then ends after "da: ".
  return "";
}

// `f(service)` while the slot holds a running service; `otherwise` else.
template <class F, class T>
T with_running(App& app, F&& f, T otherwise) {
  // The explicit return type makes both branches yield a `T`, so `f` may return anything that
  // converts to it, as `trash` does.
  return app.state.slot.with([&](Slot& slot) -> T {
    SyncService* service = std::get_if<SyncService>(&slot);
    if (service == nullptr) return otherwise;
    return std::forward<F>(f)(*service);
  });
}

}  // namespace

base::json::Value StatusResponse::to_json() const {
  return base::json::Object{
      {"configured", configured},
      {"starting", starting},
      {"status", base::json::to_value(status)},
      {"error", error ? error->to_json() : base::json::Value()},
  };
}

StatusResponse status(App& app) {
  // Read before the slot is locked, so that loading the settings does not lengthen the hold on it.
  StatusResponse answer{.configured = settings::load(*app.paths).configured().has_value()};
  app.state.slot.with([&](Slot& slot) {
    if (std::holds_alternative<slot::Starting>(slot)) {
      answer.starting = true;
    } else if (const auto* error = std::get_if<ServiceError>(&slot)) {
      answer.error = *error;
    } else if (const auto* service = std::get_if<SyncService>(&slot)) {
      // A throw leaves `status` unset and puts an internal error in this answer alone; the slot
      // keeps its service.
      try {
        answer.status = service->status();
      } catch (...) {
        answer.error = ServiceError(ServiceError::Kind::kInternal);
      }
    }
  });
  return answer;
}

bool running(App& app) {
  // The order of the test matters: the slot's value may be read only with the lock owned, and `||`
  // stops before it otherwise.
  std::unique_lock lock(app.state.slot.mutex, std::try_to_lock);
  return !lock.owns_lock() || std::holds_alternative<SyncService>(app.state.slot.value);
}

std::optional<service::StatusView> status_without_waiting(App& app) {
  std::unique_lock lock(app.state.slot.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  const auto* service = std::get_if<SyncService>(&app.state.slot.value);
  if (service == nullptr) return std::nullopt;
  try {
    return service->status();
  } catch (...) {
    return std::nullopt;
  }
}

bool send(App& app, service::Command command) {
  return app.state.slot.with([&](Slot& slot) {
    auto* service = std::get_if<SyncService>(&slot);
    if (service == nullptr) return false;
    // True means that a service was there to take the command, not that it carried it out: a
    // failure inside the call is swallowed.
    ignoring_failure([&] { service->send(std::move(command)); });
    return true;
  });
}

void send_from(App& app, service::Command command, CommandSource source) {
  // Logged before the send because `send` takes the command by move, and so logged even when no
  // service turns out to be running.
  if (command.get_if<service::Command::Pause>() || command.get_if<service::Command::Resume>()) {
    service::logfile::info(
        fmt::format("comando {} da: {}", service::debug_text(command), source_text(source)));
  }
  if (!send(app, std::move(command))) notify::show_answer(app, "notification.not_running");
}

service::SelectionView selection(App& app) {
  return with_running(
      app,
      [](SyncService& service) {
        // Two fallbacks for two cases: this one for a call that fails, the one below for a slot
        // without a service.
        return or_on_failure([&] { return service.selection(); }, service::SelectionView{});
      },
      service::SelectionView{});
}

std::vector<service::MassChangeView> pending_mass_changes(App& app) {
  using Views = std::vector<service::MassChangeView>;
  return with_running(
      app,
      [](SyncService& service) {
        return or_on_failure([&] { return service.pending_mass_changes(); }, Views{});
      },
      Views{});
}

std::optional<service::TrashHandle> trash(App& app, std::optional<std::string_view> space_id) {
  return with_running(
      app,
      [&](SyncService& service) {
        return space_id ? service.workspace_trash(*space_id) : service.trash();
      },
      std::optional<service::TrashHandle>());
}

}  // namespace corvessa::desktop::bridge
