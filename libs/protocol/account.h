#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/workspace_role.h"

// The parts of the signed-in user's account: storage quota, device, kind of
// account, organisation, logo, groups and links to the archive's web pages.
namespace corvessa::protocol {

namespace json = base::json;

// Whose storage limit applies. Scopes this client does not know read as
// `kUnknown` and are written back as "unknown".
enum class QuotaScope { kUser, kOrganization, kNone, kUnknown };

// Storage use in bytes; read strictly as part of the account.
struct Quota {
  std::uint64_t used = 0;
  std::optional<std::uint64_t> total;
  std::optional<QuotaScope> scope;
  std::optional<std::uint64_t> files;
  std::optional<std::uint64_t> versions;
  std::optional<std::uint64_t> trash;
  bool unlimited = false;
  // False means an administrator has not yet set up the space.
  std::optional<bool> configured;

  // Written as the UI reads it: "used" and "total" always, the rest only when set.
  static constexpr std::string_view kName = "Quota";
  static constexpr auto kFields =
      json::fields(json::required(&Quota::used, "used"), json::optional(&Quota::total, "total"),
                   json::optional(&Quota::scope, "scope").omit_when(std::nullopt),
                   json::optional(&Quota::files, "files").omit_when(std::nullopt),
                   json::optional(&Quota::versions, "versions").omit_when(std::nullopt),
                   json::optional(&Quota::trash, "trash").omit_when(std::nullopt),
                   json::with_default(&Quota::unlimited, "unlimited").omit_when(false),
                   json::optional(&Quota::configured, "configured").omit_when(std::nullopt));

  friend bool operator==(const Quota&, const Quota&) = default;
};

struct DeviceSummary {
  std::string id;
  std::string name;

  static constexpr std::string_view kName = "DeviceSummary";
  static constexpr auto kFields = json::fields(json::required(&DeviceSummary::id, "id"),
                                               json::required(&DeviceSummary::name, "name"));

  friend bool operator==(const DeviceSummary&, const DeviceSummary&) = default;
};

// Built only by `lenient::account_type`; never written back.
enum class AccountType { kPersonale, kAziendale, kPa };

struct TenantInfo {
  std::string id;
  std::string name;

  // No organisation: id "0" and an empty name.
  static TenantInfo none() { return {.id = "0", .name = ""}; }

  friend bool operator==(const TenantInfo&, const TenantInfo&) = default;
};

// One variant (light or dark) of the organisation logo.
struct AccountLogo {
  std::string url;   // may be empty
  std::string hash;  // never empty: it tells whether a saved image is current
  std::optional<std::string> content_type;
  std::optional<std::string> source;

  friend bool operator==(const AccountLogo&, const AccountLogo&) = default;
};

struct UserGroup {
  std::string id;
  std::string name;  // never empty
  std::optional<WorkspaceRole> role;
  std::optional<std::string> role_label;  // the server's own text for the role

  friend bool operator==(const UserGroup&, const UserGroup&) = default;
};

// Pages of the archive's web site, in the order that sorts link lists and
// count maps.
enum class WebLinkKind {
  kSharedByMe,
  kActivity,
  kDevices,
  kTrash,
  kApprovals,
  kDeadlines,
  kDocumentRequests,
  kEmailPec,
  kRestorePoint,
};

// Exactly one of the wire strings ("shared_by_me", ...); no other case or blanks.
std::optional<WebLinkKind> web_link_kind_from_key(std::string_view key);

// The enumerator's name for logs ("SharedByMe").
std::string_view debug_name(WebLinkKind kind);

// Counts per kind, in kind order.
using ModuleCounts = std::map<WebLinkKind, std::uint64_t>;

struct WebLink {
  WebLinkKind kind = WebLinkKind::kSharedByMe;
  std::string url;  // always accepted by `safe_https_url`

  static constexpr std::string_view kName = "WebLink";
  static constexpr auto kFields =
      json::fields(json::required(&WebLink::kind, "kind"), json::required(&WebLink::url, "url"));

  friend bool operator==(const WebLink&, const WebLink&) = default;
};

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::QuotaScope> {
  static constexpr std::array<std::string_view, 4> names{"user", "organization", "none", "unknown"};
  static constexpr protocol::QuotaScope catch_all = protocol::QuotaScope::kUnknown;
};

template <>
struct EnumTraits<protocol::AccountType> {
  static constexpr std::array<std::string_view, 3> names{"personale", "aziendale", "pa"};
};

template <>
struct EnumTraits<protocol::WebLinkKind> {
  static constexpr std::array<std::string_view, 9> names{
      "shared_by_me", "activity",          "devices",   "trash",        "approvals",
      "deadlines",    "document_requests", "email_pec", "restore_point"};
};

// An object with one member per kind, in kind order.
template <>
struct Writer<protocol::ModuleCounts> {
  static Value write(const protocol::ModuleCounts& counts);
};

}  // namespace corvessa::base::json
