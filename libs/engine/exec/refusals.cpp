// What a refused server operation does to its journal entry, to the held
// items, to the engine's state and to what the user is told.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/held.h"
#include "engine/scan.h"

namespace corvessa::engine::exec {
namespace {

using events::BlockedReason;
using events::EngineEvent;
using events::ItemErrorCode;
using platform::RelPath;
using protocol::ClientError;
using protocol::ErrorCode;

// Codes that only mean "later": the entry is sent again by a replay.
bool keeps_entry(ErrorCode code) {
  // A code not listed here, including one added to the enumeration later, has its entry deleted.
  switch (code) {
    case ErrorCode::kTokenExpired:
    case ErrorCode::kUnauthenticated:
    case ErrorCode::kInvalidRefreshToken:
    case ErrorCode::kDeviceRevoked:
    case ErrorCode::kDeviceWipe:
    case ErrorCode::kNotEnabled:
    case ErrorCode::kTwoFactorSetupRequired:
    case ErrorCode::kEmailNotVerified:
    case ErrorCode::kTwoFactorReauthRequired:
    case ErrorCode::kOrganizationSuspended:
    case ErrorCode::kIpNotAllowed:
    case ErrorCode::kLegalAcceptanceRequired:
    case ErrorCode::kWorkspaceAccessRevoked:
    case ErrorCode::kShareRevoked:
    case ErrorCode::kPleskBackupDisabled:
    case ErrorCode::kFeatureDisabled:
    case ErrorCode::kClientTooOld:
    case ErrorCode::kStorageFull:
    case ErrorCode::kSpaceNotConfigured:
    case ErrorCode::kFileTemporarilyUnavailable:
    case ErrorCode::kRateLimited:
    case ErrorCode::kMaintenance:
    case ErrorCode::kInternal:
    // A code the client doesn't know keeps its entry, so nothing is dropped on an answer it can't
    // interpret.
    case ErrorCode::kUnknown:
      return true;
    default:
      return false;
  }
}

// The text stored with a held item, or nothing if the refusal does not hold it. None of these
// codes is in `keeps_entry`, so a held item's journal entry has already been deleted.
std::optional<std::string_view> held_reason(ErrorCode code) {
  switch (code) {
    case ErrorCode::kWorkspaceRoleForbidden:
    case ErrorCode::kForbidden:
      return "forbidden";
    case ErrorCode::kInvalidName:
      return "invalid_name";
    case ErrorCode::kReadOnly:
      return "read_only";
    case ErrorCode::kFolderTooDeep:
      return "folder_too_deep";
    case ErrorCode::kFileBlockedPolicy:
      return "blocked_policy";
    case ErrorCode::kInvalidRequest:
      return "invalid_request";
    default:
      return std::nullopt;
  }
}

// Lower case and without the dot, as `is_office_document` compares them. The size must match the
// list: too large a number would add empty strings, and a name ending in a dot would then match.
constexpr std::array<std::string_view, 36> kOfficeExtensions{
    "doc",  "dot",  "docx", "docm", "dotx", "dotm", "xls", "xlt",  "xla",  "xlsx", "xlsm", "xltx",
    "xltm", "xlsb", "xlam", "ppt",  "pot",  "pps",  "ppa", "pptx", "pptm", "potx", "potm", "ppsx",
    "ppsm", "ppam", "sldx", "sldm", "odt",  "ott",  "ods", "ots",  "odp",  "otp",  "odg",  "otg"};

// Compares exactly, case included. A reason not known here becomes `kUnknown`, for which
// `blocked_error` passes on the server's message.
BlockedReason reason_from_origin(std::string_view reason) {
  if (reason == "ransomware") return BlockedReason::kRansomware;
  if (reason == "macros" || reason == "office_macros") return BlockedReason::kOfficeMacros;
  if (reason == "file_type_blocked") return BlockedReason::kFileType;
  return BlockedReason::kUnknown;
}

bool is_office_document(std::string_view name) {
  // Only the part after the last dot counts: "Report.final.DOCX" gives "docx" and matches, while a
  // file named just "docx" does not.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  // The parameter is unsigned because `std::tolower` is undefined for negative values, which bytes
  // of a non-ASCII name can have as plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::find(kOfficeExtensions, extension) != kOfficeExtensions.end();
}

}  // namespace

// Settles the journal entry first, then the consequences. An error without a server code leaves
// the entry in place and goes straight to `on_api_error`. Refusals that hold the item and a full
// quota end as `Fail::Item`, a failed database write as `Fail::Db`, and for the rest
// `on_api_error` decides.
Fail Engine::op_failed(std::int64_t id, const RelPath& path, ClientError error, Cycle& cycle) {
  const protocol::ApiError* api = error.api_error();
  if (!api) return on_api_error(error, cycle);
  const ErrorCode code = api->code;
  if (!keeps_entry(code)) {
    if (auto done = db_.execute(db::kOpDeleteSql, id); !done) {
      return Fail::Db{EngineError(std::move(done.error()))};
    }
  }
  const std::optional<std::string_view> reason = held_reason(code);
  // The root is never held; its refusals go on to the general handling below.
  if (reason && !path.is_root()) {
    auto hashed = scan::hash_file(*fs_, path);
    std::optional<protocol::ContentHash> hash;
    // A path that can't be hashed is still held, just without a hash.
    if (hashed) hash = hashed->hash;
    if (auto held = model::held_set(db_, path.as_string(), hash, *reason); !held) {
      return Fail::Db{EngineError(std::move(held.error()))};
    }
    const std::string text = path.as_string();
    if (code == ErrorCode::kFolderTooDeep) {
      // Shares its key with the planner's too-deep note, so the two are one problem to
      // `emit_once`, and `resolve_stale_notes` can announce its end.
      emit_once("deep:" + text,
                EngineEvent::ItemError{.path = text, .error = ItemErrorCode::Server{code}});
    } else if (code == ErrorCode::kFileBlockedPolicy) {
      emit(EngineEvent::ItemError{.path = text, .error = blocked_error(path, *api)});
    } else {
      item_error(path, error);
    }
    return Fail::Item{};
  }
  // The journal entry is already deleted here, since this code is not in `keeps_entry`.
  if (code == ErrorCode::kQuotaExceeded) {
    cycle.quota_full_seen = true;
    // With no quota known yet, a default one is recorded and shown.
    const protocol::Quota quota = quota_.value_or(protocol::Quota{});
    quota_hold_ = quota;
    // The wait ends at a monotonic time: a hold of 60000 ms begun at 5000 lasts until 65000.
    quota_wait_ = std::pair(quota, clock_->monotonic_ms() + config_.upload_hold_ms);
    // Several uploads refused in a row give one event while the flag is set.
    if (!quota_full_announced_) {
      quota_full_announced_ = true;
      emit(EngineEvent::QuotaFull{.used = quota.used, .total = quota.total});
    }
    return Fail::Item{};
  }
  return on_api_error(error, cycle);
}

// A reason given by the server is final, even one that maps to `kUnknown`; the file name is
// consulted only when there is none.
events::ItemErrorCode Engine::blocked_error(const RelPath& path, const protocol::ApiError& error) {
  BlockedReason reason = BlockedReason::kUnknown;
  if (error.origin && error.origin->reason) {
    reason = reason_from_origin(*error.origin->reason);
  } else {
    // Needs a path with at least one component, which `op_failed` ensures by leaving out the root.
    const std::string name = path.components().back();
    if (std::holds_alternative<RansomwareNotFetched>(ransomware_)) {
      if (auto list = api_->ransomware_list()) {
        ransomware_ = std::move(*list);
      } else {
        // Remembering the failure keeps each further blocked file from asking for the list again.
        ransomware_ = RansomwareUnavailable{};
      }
    }
    const auto* list = std::get_if<protocol::RansomwareList>(&ransomware_);
    // The list comes before the extension, so a document whose name it matches is reported as
    // ransomware and not as macros.
    if (list && list->matches(name)) {
      reason = BlockedReason::kRansomware;
    } else if (is_office_document(name)) {
      reason = BlockedReason::kOfficeMacros;
    }
  }
  ItemErrorCode::Blocked blocked{.reason = reason};
  if (reason == BlockedReason::kUnknown) blocked.message = error.server_message();
  if (reason == BlockedReason::kRansomware && error.origin) blocked.family = error.origin->family;
  if (reason == BlockedReason::kFileType && error.origin) {
    blocked.blocked_by = error.origin->blocked_by;
  }
  return blocked;
}

void Engine::item_error(const RelPath& path, const ClientError& error) {
  const protocol::ApiError* api = error.api_error();
  // Errors that may pass by themselves. They are told only while `failures_` has no entry for the
  // path, so that retries don't repeat them; other errors are always told.
  const bool flaky =
      error.kind() == ClientError::Kind::kProtocol ||
      (api && (api->code == ErrorCode::kFileTemporarilyUnavailable ||
               api->code == ErrorCode::kInternal || api->code == ErrorCode::kUnknown));
  if (flaky && std::ranges::any_of(failures_,
                                   [&](const auto& entry) { return entry.second.path == path; })) {
    return;
  }
  std::optional<ItemErrorCode> code;
  if (api && api->code == ErrorCode::kUnknown) {
    ItemErrorCode::ServerUnknown unknown{.message = api->server_message()};
    if (api->origin) {
      // Keeps what the server really sent, as the code alone would only say unknown.
      unknown.raw_code = api->origin->raw_code;
      unknown.http_status = api->origin->http_status;
    }
    code = unknown;
  } else if (api) {
    code = ItemErrorCode::Server{api->code};
  } else if (error.kind() == ClientError::Kind::kProtocol) {
    code = ItemErrorCode::Protocol{};
  } else {
    code = ItemErrorCode::Network{};
  }
  // One of the four branches above has set the code, so it can be dereferenced.
  emit(EngineEvent::ItemError{.path = path.as_string(), .error = std::move(*code)});
}

}  // namespace corvessa::engine::exec
