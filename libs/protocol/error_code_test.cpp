/*
 * Checks the refusal codes against a second, hand-written table of wire strings, enumerators and
 * display names. Each row goes through the JSON reader and writer, the direct wire conversions and
 * the display name. The remaining tests cover what lies outside the table: other strings become
 * the catch-all code, while JSON of another shape is an error.
 */
#include "protocol/error_code.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;

// One code in its three forms; the display name is spelled out here so that the derived one is
// checked against an independent value.
struct CodeRow {
  std::string_view wire;
  ErrorCode code;
  std::string_view name;
};

// Every code, in declaration order.
constexpr CodeRow kCodes[] = {
    {"invalid_credentials", ErrorCode::kInvalidCredentials, "InvalidCredentials"},
    {"invalid_two_factor_code", ErrorCode::kInvalidTwoFactorCode, "InvalidTwoFactorCode"},
    {"challenge_expired", ErrorCode::kChallengeExpired, "ChallengeExpired"},
    {"token_expired", ErrorCode::kTokenExpired, "TokenExpired"},
    {"unauthenticated", ErrorCode::kUnauthenticated, "Unauthenticated"},
    {"invalid_refresh_token", ErrorCode::kInvalidRefreshToken, "InvalidRefreshToken"},
    {"device_revoked", ErrorCode::kDeviceRevoked, "DeviceRevoked"},
    {"device_wipe", ErrorCode::kDeviceWipe, "DeviceWipe"},
    {"wipe_not_requested", ErrorCode::kWipeNotRequested, "WipeNotRequested"},
    {"wipe_window_expired", ErrorCode::kWipeWindowExpired, "WipeWindowExpired"},
    {"browser_login_required", ErrorCode::kBrowserLoginRequired, "BrowserLoginRequired"},
    {"invalid_code", ErrorCode::kInvalidCode, "InvalidCode"},
    {"not_enabled", ErrorCode::kNotEnabled, "NotEnabled"},
    {"two_factor_setup_required", ErrorCode::kTwoFactorSetupRequired, "TwoFactorSetupRequired"},
    {"email_not_verified", ErrorCode::kEmailNotVerified, "EmailNotVerified"},
    {"two_factor_reauth_required", ErrorCode::kTwoFactorReauthRequired, "TwoFactorReauthRequired"},
    {"organization_suspended", ErrorCode::kOrganizationSuspended, "OrganizationSuspended"},
    {"ip_not_allowed", ErrorCode::kIpNotAllowed, "IpNotAllowed"},
    {"legal_acceptance_required", ErrorCode::kLegalAcceptanceRequired, "LegalAcceptanceRequired"},
    {"workspace_role_forbidden", ErrorCode::kWorkspaceRoleForbidden, "WorkspaceRoleForbidden"},
    {"workspace_access_revoked", ErrorCode::kWorkspaceAccessRevoked, "WorkspaceAccessRevoked"},
    {"share_revoked", ErrorCode::kShareRevoked, "ShareRevoked"},
    {"plesk_backup_disabled", ErrorCode::kPleskBackupDisabled, "PleskBackupDisabled"},
    {"cross_space_move_forbidden", ErrorCode::kCrossSpaceMoveForbidden, "CrossSpaceMoveForbidden"},
    {"feature_disabled", ErrorCode::kFeatureDisabled, "FeatureDisabled"},
    {"client_too_old", ErrorCode::kClientTooOld, "ClientTooOld"},
    {"archive_moved", ErrorCode::kArchiveMoved, "ArchiveMoved"},
    {"not_found", ErrorCode::kNotFound, "NotFound"},
    {"parent_not_found", ErrorCode::kParentNotFound, "ParentNotFound"},
    {"conflict", ErrorCode::kConflict, "Conflict"},
    {"name_conflict", ErrorCode::kNameConflict, "NameConflict"},
    {"folder_not_empty", ErrorCode::kFolderNotEmpty, "FolderNotEmpty"},
    {"state_conflict", ErrorCode::kStateConflict, "StateConflict"},
    {"invalid_name", ErrorCode::kInvalidName, "InvalidName"},
    {"read_only", ErrorCode::kReadOnly, "ReadOnly"},
    {"forbidden", ErrorCode::kForbidden, "Forbidden"},
    {"quota_exceeded", ErrorCode::kQuotaExceeded, "QuotaExceeded"},
    {"storage_full", ErrorCode::kStorageFull, "StorageFull"},
    {"space_not_configured", ErrorCode::kSpaceNotConfigured, "SpaceNotConfigured"},
    {"folder_too_deep", ErrorCode::kFolderTooDeep, "FolderTooDeep"},
    {"file_infected", ErrorCode::kFileInfected, "FileInfected"},
    {"file_blocked_policy", ErrorCode::kFileBlockedPolicy, "FileBlockedPolicy"},
    {"file_not_available", ErrorCode::kFileNotAvailable, "FileNotAvailable"},
    {"file_temporarily_unavailable", ErrorCode::kFileTemporarilyUnavailable,
     "FileTemporarilyUnavailable"},
    {"payload_too_large", ErrorCode::kPayloadTooLarge, "PayloadTooLarge"},
    {"upload_not_found", ErrorCode::kUploadNotFound, "UploadNotFound"},
    {"offset_mismatch", ErrorCode::kOffsetMismatch, "OffsetMismatch"},
    {"upload_incomplete", ErrorCode::kUploadIncomplete, "UploadIncomplete"},
    {"hash_mismatch", ErrorCode::kHashMismatch, "HashMismatch"},
    {"cursor_expired", ErrorCode::kCursorExpired, "CursorExpired"},
    {"rate_limited", ErrorCode::kRateLimited, "RateLimited"},
    {"maintenance", ErrorCode::kMaintenance, "Maintenance"},
    {"invalid_request", ErrorCode::kInvalidRequest, "InvalidRequest"},
    {"internal", ErrorCode::kInternal, "Internal"},
    {"unknown", ErrorCode::kUnknown, "Unknown"},
};

TEST(ErrorCode, EveryCodeReadsWritesAndDisplays) {
  // The same count as the names array in EnumTraits, so a new code needs a row here and a new
  // number in both places.
  static_assert(std::size(kCodes) == 55);
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    const CodeRow& row = kCodes[i];
    // The row index must equal the enumerator's numeric value. This catches a code inserted or
    // moved in the enumeration without the same change in this table, for instance not_found,
    // which must stay at 27.
    EXPECT_EQ(static_cast<std::size_t>(row.code), i) << row.wire;
    // The JSON form of the string, with its quotes. No wire string holds a character that needs
    // escaping, so plain quoting is enough for both reading and comparing the output.
    const std::string text = "\"" + std::string(row.wire) + "\"";
    EXPECT_EQ(read_text<ErrorCode>(text).value(), row.code) << row.wire;
    // A code may also arrive as an object whose only key is the wire string and whose value is
    // null, as in {"conflict":null}.
    EXPECT_EQ(read_text<ErrorCode>("{" + text + ":null}").value(), row.code) << row.wire;
    EXPECT_EQ(base::json::write_compact(base::json::to_value(row.code)), text);
    EXPECT_EQ(wire_string(row.code), row.wire);
    EXPECT_EQ(display_name(row.code), row.name);
  }
}

// Matching is exact: a change of case, a trailing space or an empty string gives the catch-all,
// not an error, so a refusal with a code this client does not know can still be read. The map form
// follows the same rule.
TEST(ErrorCode, AnyOtherStringIsUnknown) {
  for (const char* text : {"\"NOT_FOUND\"", "\"Not_found\"", "\"not_found \"", "\"\"",
                           "\"unknown\"", "\"teapot\"", R"({"teapot":null})"}) {
    EXPECT_EQ(read_text<ErrorCode>(text).value(), ErrorCode::kUnknown) << text;
  }
}

// The catch-all covers unknown strings only. Numbers, booleans, null and arrays are refused, and
// so is an object unless it has exactly one member with a null value.
TEST(ErrorCode, OtherJsonValuesAreTypeErrors) {
  // 27 is the numeric value of kNotFound, yet a number is never taken as a code.
  for (const char* text : {"27", "true", "null", "[\"not_found\"]", "{}", R"({"not_found":1})",
                           R"({"not_found":null,"conflict":null})"}) {
    auto code = read_text<ErrorCode>(text);
    ASSERT_FALSE(code) << text;
    // Only the start of the message is fixed, since the rest varies with the value found.
    EXPECT_TRUE(code.error().message.starts_with("invalid type: ")) << code.error().message;
  }
}

// Codes that arrive outside a body, as in a header, read the same way.
TEST(ErrorCode, FromAWireStringAnyOtherTextIsUnknown) {
  for (const CodeRow& row : kCodes) EXPECT_EQ(error_code_from_wire(row.wire), row.code) << row.wire;
  // No trimming takes place, so a space on either side or a trailing line feed is enough to miss
  // the code. A caller that takes the text from a header must pass it without such characters.
  for (std::string_view text :
       {"NOT_FOUND", "not_found ", " not_found", "", "unknown", "teapot", "not_found\n"}) {
    EXPECT_EQ(error_code_from_wire(text), ErrorCode::kUnknown) << text;
  }
  // The catch-all has a wire string of its own, so the original text does not survive a round
  // trip: "teapot" reads as kUnknown and is written as "unknown".
  EXPECT_EQ(wire_string(ErrorCode::kUnknown), "unknown");
  EXPECT_EQ(base::json::write_compact(base::json::to_value(ErrorCode::kUnknown)), "\"unknown\"");
}

}  // namespace
}  // namespace corvessa::protocol
