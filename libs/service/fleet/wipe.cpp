/*
 * Decides whether a remote wipe has been ordered and announces it. `Fleet::wipe_requested` looks
 * at the client's flag and the states in `shared`; `start_wipe` logs, sets the status flag and
 * sends a notice, but deletes nothing itself.
 */
#include <variant>

#include "http/http_sync.h"
#include "service/fleet/fleet.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {

bool Fleet::wipe_requested(const http::HttpSync* client) const {
  if (client != nullptr && client->wipe_requested()) return true;
  // Stored stops count only when the server's information offers the wipe; the client's flag does
  // not need it.
  if (!server || !server->device_wipe_enabled()) return false;
  return shared->update([](const Shared& s) {
    for (const auto& [key, state] : s.states) {
      const auto* stopped = state.get_if<engine::events::EngineState::Stopped>();
      if (stopped != nullptr && std::holds_alternative<engine::events::StopReason::DeviceWipe>(
                                    stopped->reason.variant())) {
        return true;
      }
    }
    return false;
  });
}

void start_wipe(Fleet& fleet) {
  logfile::write(logfile::kWarn,
                 "cancellazione a distanza chiesta dal server: sincronizzazione ferma");
  fleet.shared->update([](Shared& s) { s.status.wipe_requested = true; });
  fleet.emit_notice(std::nullopt, std::nullopt, ServiceNotice::DeviceWipeRequested{});
}

}  // namespace corvessa::service::fleet
