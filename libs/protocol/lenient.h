#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "protocol/account.h"

// Tolerant readers for fields that servers fill inconsistently: each reads
// whatever well-formed value is present and never fails its record. Each is
// applied only to a key that is present; what a missing key gives is the
// record's business.
namespace corvessa::protocol::lenient {

namespace json = base::json;

// Only JSON true is true.
bool flag(const base::json::Value& v);

// A string that passes `safe_https_url`, as that test returns it; else absent.
std::optional<std::string> https_url(const base::json::Value& v);

// A JSON integer from 0 to 2^64-1 written without fraction or exponent; else absent.
std::optional<std::uint64_t> count(const base::json::Value& v);

// A loosely typed text value: a JSON string exactly as read (untrimmed), or a
// marker for a value of any other kind.
class Text {
 public:
  // Null gives absent.
  static std::optional<Text> read(const base::json::Value& v);

  // The string as read; null when the value was no string.
  const std::string* string() const { return string_ ? &*string_ : nullptr; }

 private:
  explicit Text(std::optional<std::string> s) : string_(std::move(s)) {}

  std::optional<std::string> string_;
};

// A loosely typed identifier: a JSON string exactly as read, a signed 64-bit
// integer, or a marker for any other value.
class Id {
 public:
  // Null gives absent.
  static std::optional<Id> read(const base::json::Value& v);

  // The string as read, or the integer in decimal; absent for the marker.
  std::optional<std::string> as_text() const;

 private:
  struct NonId {};
  explicit Id(std::variant<NonId, std::string, std::int64_t> v) : value_(std::move(v)) {}

  std::variant<NonId, std::string, std::int64_t> value_;
};

// The string trimmed of Unicode white space; absent for null, a non-string
// or a blank string. Numbers are never turned into text.
std::optional<std::string> text(const std::optional<Text>& t);
std::optional<std::string> text(const base::json::Value& v);

// The sections read in two steps: shape first, fields afterwards. Other keys
// are ignored; a known key given twice, an array longer than the fields or a
// value that is neither object nor array fails the raw record. A shorter
// array leaves the trailing fields absent.
struct RawGroup {
  std::optional<Id> id;
  std::optional<Text> name;
  std::optional<Text> role;
  std::optional<Text> role_label;

  static constexpr std::string_view kName = "RawGroup";
  static constexpr auto kFields =
      json::fields(json::tolerant(&RawGroup::id, "id", Id::read),
                   json::tolerant(&RawGroup::name, "name", Text::read),
                   json::tolerant(&RawGroup::role, "role", Text::read),
                   json::tolerant(&RawGroup::role_label, "role_label", Text::read));
  static std::expected<RawGroup, base::json::Error> from_json(const base::json::Value& v);
};

struct RawLogo {
  std::optional<Text> url;
  std::optional<Text> hash;
  std::optional<Text> content_type;
  std::optional<Text> source;

  static constexpr std::string_view kName = "RawLogo";
  static constexpr auto kFields =
      json::fields(json::tolerant(&RawLogo::url, "url", Text::read),
                   json::tolerant(&RawLogo::hash, "hash", Text::read),
                   json::tolerant(&RawLogo::content_type, "content_type", Text::read),
                   json::tolerant(&RawLogo::source, "source", Text::read));
  static std::expected<RawLogo, base::json::Error> from_json(const base::json::Value& v);
};

struct RawTenant {
  std::optional<Id> id;
  std::optional<Text> name;

  static constexpr std::string_view kName = "RawTenant";
  static constexpr auto kFields =
      json::fields(json::tolerant(&RawTenant::id, "id", Id::read),
                   json::tolerant(&RawTenant::name, "name", Text::read));
  static std::expected<RawTenant, base::json::Error> from_json(const base::json::Value& v);
};

// `text`, lower-cased, matched against "personale", "aziendale", "pa".
std::optional<AccountType> account_type(const base::json::Value& v);

// Exactly "synced" (true) or "not_synced" (false); no trimming, no case folding.
std::optional<bool> default_sync(const base::json::Value& v);

// The `count` under "old_links" of an object.
std::optional<std::uint64_t> share_review(const base::json::Value& v);

// The members of an object whose key names a kind and whose value is a
// `count`; the others are skipped.
ModuleCounts module_counts(const base::json::Value& v);

// Absent unless the value reads as a `RawLogo` with a usable hash.
std::optional<AccountLogo> logo(const base::json::Value& v);

// Empty unless every element reads as a `RawGroup`; groups without a usable
// name are skipped.
std::vector<UserGroup> groups(const base::json::Value& v);

// `TenantInfo::none()` unless the value reads as a `RawTenant`.
TenantInfo tenant(const base::json::Value& v);

// The string elements of an array, unchanged and in order. Absent (the server
// reports no modules) differs from empty (no module is on).
std::optional<std::vector<std::string>> modules(const base::json::Value& v);

// The members of an object whose key names a kind and whose value passes
// `safe_https_url`, ordered by kind.
std::vector<WebLink> web_links(const base::json::Value& v);

}  // namespace corvessa::protocol::lenient
