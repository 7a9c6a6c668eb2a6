/*
 * Works out what the tray shows: a line picked from the engine's state, or from the service slot
 * when there is no state, then replaced by a pending decision if there is one. `current` gathers
 * the inputs from the application, while `status_line` and `decision_line` choose from their
 * arguments alone. The text stays a key with arguments until `current` renders it at the end.
 */
#include "desktop/tray/view.h"

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json/enum.h"
#include "desktop/bridge/status.h"
#include "desktop/settings/settings.h"

namespace corvessa::desktop::tray {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;
using engine::events::StopReason;

// The last branch takes whatever alternative is left and reads its `reason` as a stop reason, so a
// new state needs a branch of its own above it.
StatusLine line_of(const EngineState& state) {
  return std::visit(
      [](const auto& s) -> StatusLine {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, EngineState::Idle>) {
          return {{"state.idle", {}}, 0};
        } else if constexpr (std::is_same_v<S, EngineState::Syncing>) {
          return {{"state.syncing", {}}, 1};
        } else if constexpr (std::is_same_v<S, EngineState::Offline>) {
          return {{"state.offline", {}}, 2};
        } else if constexpr (std::is_same_v<S, EngineState::KeychainUnavailable>) {
          return {{"state.keychain_unavailable", {}}, 2};
        } else if constexpr (std::is_same_v<S, EngineState::Paused>) {
          // The key is built from the reason's name, `kQuotaFull` giving
          // `state.paused.quota_full`, so a new reason also needs a text under its key.
          return {{"state.paused." + std::string(base::json::enum_name(s.reason)), {}},
                  3,
                  s.reason == PauseReason::kUser};
        } else {
          // Terms to accept ask something of the user rather than being a fault.
          const bool terms = s.reason.template get_if<StopReason::LegalAcceptanceRequired>();
          return {notify::stop_text(s.reason), terms ? 3 : 4};
        }
      },
      state.variant());
}

bool failed_start(App& app) {
  std::unique_lock lock(app.state.slot.mutex, std::try_to_lock);
  // `value` may be read only under the lock, hence `owns_lock` first.
  return lock.owns_lock() && std::holds_alternative<service::ServiceError>(app.state.slot.value);
}

}  // namespace

StatusLine status_line(const std::optional<EngineState>& state, bool running, bool failed) {
  if (state) return line_of(*state);
  if (failed) return {{"main.not_running", {}}, 4};
  if (running) return {{"state.syncing", {}}, 1};
  return {{"tray.not_configured", {}}, 2};
}

// Only the first match is shown: with 1 mass change and 20 deletions waiting, the line counts the
// 20 deletions.
std::optional<StatusLine> decision_line(const service::StatusView& status) {
  if (status.upload_guard) return StatusLine{{"status.upload_guard", {}}, 3};
  if (status.pending_deletes > 0) {
    return StatusLine{
        {"status.deletes_pending", {{"count", std::to_string(status.pending_deletes)}}}, 3};
  }
  if (status.pending_mass_changes > 0) return StatusLine{{"status.mass_pending", {}}, 3};
  return std::nullopt;
}

TrayView current(App& app, ui_text::Lang lang) {
  const std::optional<EngineState> state =
      app.state.engine_state.with([](const std::optional<EngineState>& s) { return s; });
  const bool running = bridge::running(app);
  StatusLine line = status_line(state, running, failed_start(app));
  if (const auto status = bridge::status_without_waiting(app)) {
    if (auto decision = decision_line(*status)) {
      // `decision_line` leaves `paused` false. Without this copy, a user who paused while a
      // decision waits would lose the menu's offer to resume.
      decision->paused = line.paused;
      line = std::move(*decision);
    }
  }
  return {
      .text = notify::render_shown(lang, line.text.key, line.text.args),
      .paused = line.paused,
      .running = running,
      .signed_in = settings::load(*app.paths).email.has_value(),
      .icon = line.icon,
  };
}

}  // namespace corvessa::desktop::tray
