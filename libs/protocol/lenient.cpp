/*
 * Turns loosely filled JSON values into account data, giving an absent, empty or default result
 * where a value does not fit. Small readers for text, ids, counts and links do the basic checks,
 * and the section readers are built from them. Logos, groups and tenants go through a raw record
 * first, which settles the shape before the single fields are judged. No state is kept between
 * calls.
 */
#include "protocol/lenient.h"

#include <algorithm>
#include <limits>

#include "base/json/read.h"
#include "base/unicode.h"
#include "protocol/url.h"

namespace corvessa::protocol::lenient {

using base::json::Error;
using base::json::Object;
using base::json::Value;

namespace {

// Kinds are used as indexes into an array of this size, so their values must stay below it.
constexpr std::size_t kKindCount = base::json::EnumTraits<WebLinkKind>::names.size();

// The members of an object whose key names a kind, each with its kind. A kind
// whose key is given twice is ambiguous and left out.
std::vector<std::pair<WebLinkKind, const Value*>> members_by_kind(const Object& object) {
  // Counting needs a pass of its own, since at the first "trash" it is not yet known whether a
  // second follows. With {"trash":1,"devices":2,"trash":3} only devices is left. The result keeps
  // the object's order.
  std::array<int, kKindCount> seen{};
  for (const auto& [key, member] : object) {
    if (auto kind = web_link_kind_from_key(key)) ++seen[static_cast<std::size_t>(*kind)];
  }
  std::vector<std::pair<WebLinkKind, const Value*>> out;
  for (const auto& [key, member] : object) {
    auto kind = web_link_kind_from_key(key);
    if (kind && seen[static_cast<std::size_t>(*kind)] == 1) out.emplace_back(*kind, &member);
  }
  return out;
}

}  // namespace

bool flag(const Value& v) {
  const bool* b = v.as_bool();
  return b != nullptr && *b;
}

std::optional<std::string> https_url(const Value& v) {
  const std::string* s = v.as_string();
  if (s == nullptr) return std::nullopt;
  return safe_https_url(*s);
}

std::optional<std::uint64_t> count(const Value& v) {
  // The parser keeps every non-negative integer that fits as unsigned;
  // fractions, exponents and larger numbers come as floats.
  if (const std::uint64_t* u = v.as_unsigned()) return *u;
  return std::nullopt;
}

std::optional<Text> Text::read(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (const std::string* s = v.as_string()) return Text(*s);
  // Distinct from null: the value was there but was no string. `text` treats both as absent.
  return Text(std::nullopt);
}

std::optional<Id> Id::read(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (const std::string* s = v.as_string()) return Id(*s);
  if (const std::int64_t* i = v.as_signed()) return Id(*i);
  // The bound keeps the cast from changing the value: 9223372036854775807 is still an id, one more
  // becomes the marker.
  if (const std::uint64_t* u = v.as_unsigned();
      u != nullptr && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Id(static_cast<std::int64_t>(*u));
  }
  return Id(NonId{});
}

std::optional<std::string> Id::as_text() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return std::to_string(*i);
  return std::nullopt;
}

std::optional<std::string> text(const std::optional<Text>& t) {
  if (!t || t->string() == nullptr) return std::nullopt;
  // The view points into the string held by `t`, so the result is copied out before returning.
  const std::string_view trimmed = base::unicode::trim(*t->string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> text(const Value& v) { return text(Text::read(v)); }

std::optional<AccountType> account_type(const Value& v) {
  auto trimmed = text(v);
  if (!trimmed) return std::nullopt;
  return base::json::enum_from_name<AccountType>(base::unicode::to_lower(*trimmed));
}

std::optional<bool> default_sync(const Value& v) {
  const std::string* s = v.as_string();
  if (s == nullptr) return std::nullopt;
  if (*s == "synced") return true;
  if (*s == "not_synced") return false;
  return std::nullopt;
}

std::optional<std::uint64_t> share_review(const Value& v) {
  const Object* object = v.as_object();
  if (object == nullptr) return std::nullopt;
  const Value* old_links = nullptr;
  for (const auto& [key, member] : *object) {
    if (key != "old_links") continue;
    // Two counts are ambiguous; neither is used.
    if (old_links != nullptr) return std::nullopt;
    // The member is remembered before its value is judged, so an unusable first value followed by
    // a good one still counts as two.
    old_links = &member;
  }
  return old_links == nullptr ? std::nullopt : count(*old_links);
}

ModuleCounts module_counts(const Value& v) {
  ModuleCounts out;
  const Object* object = v.as_object();
  if (object == nullptr) return out;
  for (const auto& [kind, member] : members_by_kind(*object)) {
    // `members_by_kind` yields a kind at most once, so `emplace` never meets an existing entry.
    if (auto n = count(*member)) out.emplace(kind, *n);
  }
  return out;
}

std::optional<AccountLogo> logo(const Value& v) {
  if (v.is_null()) return std::nullopt;
  auto raw = base::json::read<RawLogo>(v);
  if (!raw) return std::nullopt;
  auto hash = text(raw->hash);
  // Without a usable hash the cache could never tell whether its image is current.
  if (!hash) return std::nullopt;
  return AccountLogo{
      .url = text(raw->url).value_or(""),
      .hash = std::move(*hash),
      .content_type = text(raw->content_type),
      .source = text(raw->source),
  };
}

std::vector<UserGroup> groups(const Value& v) {
  const base::json::Array* array = v.as_array();
  if (array == nullptr) return {};
  std::vector<RawGroup> raws;
  raws.reserve(array->size());
  for (const Value& element : *array) {
    auto raw = base::json::read<RawGroup>(element);
    // A wrongly shaped element discards the whole list, whereas a group that merely lacks a name
    // is skipped in the second loop.
    if (!raw) return {};
    raws.push_back(std::move(*raw));
  }
  std::vector<UserGroup> out;
  for (const RawGroup& raw : raws) {
    auto name = text(raw.name);
    if (!name) continue;
    // Ids are not trimmed, and an empty string is still an id; only a missing id or the marker
    // falls back to the name.
    std::optional<std::string> id = raw.id ? raw.id->as_text() : std::nullopt;
    std::optional<WorkspaceRole> role;
    if (auto role_text = text(raw.role)) {
      // A role text that matches no name gives kUnknown, while a blank or non-string role stays
      // absent.
      role =
          base::json::enum_from_name<WorkspaceRole>(*role_text).value_or(WorkspaceRole::kUnknown);
    }
    // Initializers run in the order written: `id` may copy the name only because `name` is moved
    // from afterwards.
    out.push_back(UserGroup{
        .id = id ? std::move(*id) : *name,
        .name = std::move(*name),
        .role = role,
        .role_label = text(raw.role_label),
    });
  }
  return out;
}

TenantInfo tenant(const Value& v) {
  auto raw = base::json::read<RawTenant>(v);
  if (!raw) return TenantInfo::none();
  std::optional<std::string> id = raw->id ? raw->id->as_text() : std::nullopt;
  // A readable record without a usable id gets "0" but keeps its name, unlike a record that fails
  // as a whole.
  return TenantInfo{
      .id = id.value_or("0"),
      .name = text(raw->name).value_or(""),
  };
}

std::optional<std::vector<std::string>> modules(const Value& v) {
  const base::json::Array* array = v.as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& element : *array) {
    if (const std::string* s = element.as_string()) out.push_back(*s);
  }
  return out;
}

std::vector<WebLink> web_links(const Value& v) {
  std::vector<WebLink> out;
  const Object* object = v.as_object();
  if (object == nullptr) return out;
  for (const auto& [kind, member] : members_by_kind(*object)) {
    if (auto url = https_url(*member)) out.push_back(WebLink{.kind = kind, .url = std::move(*url)});
  }
  // The links arrive in the object's order. Kinds are unique here, so the sort has no ties and the
  // result does not depend on how the server ordered its keys.
  std::ranges::sort(out, {}, &WebLink::kind);
  return out;
}

}  // namespace corvessa::protocol::lenient
