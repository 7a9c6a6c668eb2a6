/*
 * Writes stop reasons, engine states and item errors as JSON. Each to_json takes a name from a
 * table by the variant's index and then adds the data of the alternative held; an engine state
 * embeds the form of its reason. The to_compact_json functions serialize that same value to text.
 */
#include "engine/events.h"

#include "base/json/record.h"
#include "base/json/to_value.h"
#include "base/json/write.h"

namespace corvessa::engine::events {
namespace {

using base::json::Object;
using base::json::to_value;
using base::json::Value;

// Entries follow the order of StopReason::Variant: ClientTooOld has index 4 and so becomes
// "client_too_old". The array size rejects a surplus name, but a forgotten one compiles as an
// empty string and a swapped pair goes unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<StopReason::Variant>> kStopNames{
    "not_enabled",
    "device_revoked",
    "device_wipe",
    "login_required",
    "client_too_old",
    "archive_moved",
    "local_root_unavailable",
    "two_factor_setup_required",
    "email_not_verified",
    "server_error",
    "sync_unavailable",
    "two_factor_reauth_required",
    "organization_suspended",
    "ip_not_allowed",
    "legal_acceptance_required",
    "workspace_access_revoked",
    "share_revoked",
    "plesk_backup_disabled",
};

// Same order as EngineState::Variant.
constexpr std::array<std::string_view, std::variant_size_v<EngineState::Variant>> kStateNames{
    "idle", "syncing", "offline", "keychain_unavailable", "paused", "stopped",
};

// Same order as ItemErrorCode::Variant.
constexpr std::array<std::string_view, std::variant_size_v<ItemErrorCode::Variant>> kSources{
    "server",  "server_unknown", "blocked",  "retries_exhausted", "repeated_conflict",
    "network", "protocol",       "local_fs",
};

}  // namespace

std::string to_compact_json(PauseReason reason) {
  return base::json::write_compact(to_value(reason));
}

Value StopReason::to_json() const {
  const std::string_view name = kStopNames[variant_.index()];
  return std::visit(
      [&]<class T>(const T& reason) -> Value {
        // Static members do not count for is_empty, so only alternatives with real data take the
        // object form.
        if constexpr (std::is_empty_v<T>) {
          return Value(name);
        } else {
          return Object{{std::string(name), base::json::write_record(reason)}};
        }
      },
      variant_);
}

std::string StopReason::to_compact_json() const { return base::json::write_compact(to_json()); }

Value EngineState::to_json() const {
  Object out{{"state", kStateNames[variant_.index()]}};
  // At most one of the two lookups succeeds, so "reason" is added at most once.
  if (const auto* paused = get_if<Paused>()) out.emplace_back("reason", to_value(paused->reason));
  if (const auto* stopped = get_if<Stopped>())
    out.emplace_back("reason", stopped->reason.to_json());
  return out;
}

std::string EngineState::to_compact_json() const { return base::json::write_compact(to_json()); }

Value ItemErrorCode::to_json() const {
  Object out{{"source", kSources[variant_.index()]}};
  std::visit(
      [&]<class T>(const T& error) {
        // Fields go beside "source" in one flat object, so no alternative may have a field of that
        // name.
        if constexpr (!std::is_empty_v<T>) {
          base::json::write_fields(error, out);
        }
      },
      variant_);
  return out;
}

std::string ItemErrorCode::to_compact_json() const { return base::json::write_compact(to_json()); }

std::optional<RejectedReason> rejected_reason_from_server(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return base::json::enum_from_name<RejectedReason>(*text);
}

}  // namespace corvessa::engine::events
