#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/enum.h"

namespace corvessa::protocol {

// The server's refusal codes, in their fixed order, and the catch-all for any
// other text (the raw text is kept in `ErrorOrigin::raw_code`).
enum class ErrorCode : std::uint8_t {
  kInvalidCredentials,
  kInvalidTwoFactorCode,
  kChallengeExpired,
  kTokenExpired,
  kUnauthenticated,
  kInvalidRefreshToken,
  kDeviceRevoked,
  kDeviceWipe,
  kWipeNotRequested,
  kWipeWindowExpired,
  kBrowserLoginRequired,
  kInvalidCode,
  kNotEnabled,
  kTwoFactorSetupRequired,
  kEmailNotVerified,
  kTwoFactorReauthRequired,
  kOrganizationSuspended,
  kIpNotAllowed,
  kLegalAcceptanceRequired,
  kWorkspaceRoleForbidden,
  kWorkspaceAccessRevoked,
  kShareRevoked,
  kPleskBackupDisabled,
  kCrossSpaceMoveForbidden,
  kFeatureDisabled,
  kClientTooOld,
  kArchiveMoved,
  kNotFound,
  kParentNotFound,
  kConflict,
  kNameConflict,
  kFolderNotEmpty,
  kStateConflict,
  kInvalidName,
  kReadOnly,
  kForbidden,
  kQuotaExceeded,
  kStorageFull,
  kSpaceNotConfigured,
  kFolderTooDeep,
  kFileInfected,
  kFileBlockedPolicy,
  kFileNotAvailable,
  kFileTemporarilyUnavailable,
  kPayloadTooLarge,
  kUploadNotFound,
  kOffsetMismatch,
  kUploadIncomplete,
  kHashMismatch,
  kCursorExpired,
  kRateLimited,
  kMaintenance,
  kInvalidRequest,
  kInternal,
  kUnknown,
};

// The snake_case wire string; `kUnknown` is "unknown".
std::string_view wire_string(ErrorCode code);

// The code a wire string names where it arrives outside a body (in a header,
// say): any other text, "unknown" included, gives `kUnknown`.
ErrorCode error_code_from_wire(std::string_view text);

// The code's name as shown to the user: its wire string in UpperCamelCase
// ("ip_not_allowed" is "IpNotAllowed", `kUnknown` is "Unknown").
std::string display_name(ErrorCode code);

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::ErrorCode> {
  static constexpr std::array<std::string_view, 55> names{
      "invalid_credentials",
      "invalid_two_factor_code",
      "challenge_expired",
      "token_expired",
      "unauthenticated",
      "invalid_refresh_token",
      "device_revoked",
      "device_wipe",
      "wipe_not_requested",
      "wipe_window_expired",
      "browser_login_required",
      "invalid_code",
      "not_enabled",
      "two_factor_setup_required",
      "email_not_verified",
      "two_factor_reauth_required",
      "organization_suspended",
      "ip_not_allowed",
      "legal_acceptance_required",
      "workspace_role_forbidden",
      "workspace_access_revoked",
      "share_revoked",
      "plesk_backup_disabled",
      "cross_space_move_forbidden",
      "feature_disabled",
      "client_too_old",
      "archive_moved",
      "not_found",
      "parent_not_found",
      "conflict",
      "name_conflict",
      "folder_not_empty",
      "state_conflict",
      "invalid_name",
      "read_only",
      "forbidden",
      "quota_exceeded",
      "storage_full",
      "space_not_configured",
      "folder_too_deep",
      "file_infected",
      "file_blocked_policy",
      "file_not_available",
      "file_temporarily_unavailable",
      "payload_too_large",
      "upload_not_found",
      "offset_mismatch",
      "upload_incomplete",
      "hash_mismatch",
      "cursor_expired",
      "rate_limited",
      "maintenance",
      "invalid_request",
      "internal",
      "unknown",
  };
  static constexpr auto catch_all = protocol::ErrorCode::kUnknown;
};

}  // namespace corvessa::base::json
