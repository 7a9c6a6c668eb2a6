#pragma once

// Records declared once. A record lists its fields in one table, from which
// its reading (object or array form), its writing and its name in error texts
// all follow:
//
//   struct Entry {
//     NodeId id;
//     std::optional<NodeId> parent_id;
//     bool shared_with_others = false;
//
//     static constexpr std::string_view kName = "Entry";
//     static constexpr auto kFields = json::fields(
//         json::required(&Entry::id, "id"),
//         json::optional(&Entry::parent_id, "parent_id"),
//         json::tolerant(&Entry::shared_with_others, "shared_with_others", lenient::flag)
//             .omit_when(false));
//   };
//
// A key spelled twice in one table does not compile. Whether the array form
// may end before a field follows from the field alone: only fields with a
// default (`with_default`, `tolerant`) may be left off.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json/error.h"
#include "base/json/read.h"
#include "base/json/to_value.h"
#include "base/json/value.h"
#include "base/json/write.h"

namespace corvessa::base::json {

// What a missing key gives.
enum class Presence {
  // Fails the record; so does an array that ends before the field.
  kRequired,
  // An absent value; the array form must still hold the element (as null).
  kOptional,
  // The member's initial value; the array form may end before the field.
  kDefaulted,
};

// The field reads with its type's `Reader` ...
struct Strict {};
// ... and is always written.
struct Always {};

template <class R, class T, class Read = Strict, class Omit = Always>
struct Field {
  using Type = T;
  using ReadRule = Read;
  using OmitRule = Omit;

  T R::*member;
  std::string_view key;
  Presence presence;
  // `Strict`, or the tolerant reader that maps any present value.
  Read read{};
  // `Always`, or the value for which the key is left out when writing.
  Omit omit{};

  // Leaves the key out of the written form when the field equals `value`
  // (std::nullopt: when it is absent).
  template <class V>
  constexpr Field<R, T, Read, V> omit_when(V value) const {
    return {member, key, presence, read, value};
  }
};

// The key must be present (in the array form: its element).
template <class R, class T>
constexpr Field<R, T> required(T R::*member, std::string_view key) {
  return {member, key, Presence::kRequired};
}

// Absent or null gives nothing.
template <class R, class T>
constexpr Field<R, std::optional<T>> optional(std::optional<T> R::*member, std::string_view key) {
  return {member, key, Presence::kOptional};
}

// Absent keeps the member's initial value; a present value reads strictly,
// so null fails unless the member is optional.
template <class R, class T>
constexpr Field<R, T> with_default(T R::*member, std::string_view key) {
  return {member, key, Presence::kDefaulted};
}

// `read` maps whatever value is present and never fails; absent keeps the
// member's initial value.
template <class R, class T, class F>
constexpr Field<R, T, F> tolerant(T R::*member, std::string_view key, F read) {
  return {member, key, Presence::kDefaulted, read};
}

// A tolerant field whose key must be present all the same.
template <class R, class T, class F>
constexpr Field<R, T, F> tolerant_required(T R::*member, std::string_view key, F read) {
  return {member, key, Presence::kRequired, read};
}

// A record's table of fields, in declaration order.
template <class... F>
consteval std::tuple<F...> fields(F... field) {
  const std::array<std::string_view, sizeof...(F)> keys{field.key...};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] == keys[j]) throw "the same key twice in one record";
    }
  }
  return {field...};
}

template <class T>
concept Record = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::kFields;
};

namespace detail {

template <class T>
inline constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(T::kFields)>>;

template <class T>
inline constexpr auto kKeys = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.key...};
    },
    T::kFields);

template <class T>
inline constexpr auto kPresence = std::apply(
    [](const auto&... field) { return std::array<Presence, sizeof...(field)>{field.presence...}; },
    T::kFields);

// The field whose key is `key`, or the field count. Servers mostly send the
// keys in declaration order, so the field after the last one found is tried
// first.
template <class T>
std::size_t find_field(std::string_view key, std::size_t hint) {
  constexpr auto& keys = kKeys<T>;
  if (hint < keys.size() && keys[hint] == key) return hint;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return keys.size();
}

template <class F, class R>
bool read_field(const F& field, const Value& v, R& record, std::optional<Error>& error) {
  using T = typename F::Type;
  if constexpr (std::is_same_v<typename F::ReadRule, Strict>) {
    auto result = Reader<T>::read(v);
    if (!result) {
      error = std::move(result.error());
      return false;
    }
    record.*field.member = std::move(*result);
  } else {
    record.*field.member = field.read(v);
  }
  return true;
}

// Reads `v` into the field with the run-time index `i`.
template <class R, std::size_t... I>
bool read_field_at(std::size_t i, const Value& v, R& record, std::optional<Error>& error,
                   std::index_sequence<I...>) {
  bool ok = true;
  ((i == I && (ok = read_field(std::get<I>(R::kFields), v, record, error), true)) || ...);
  return ok;
}

template <class F, class R>
void write_field(const F& field, const R& record, Object& out) {
  const auto& value = record.*field.member;
  if constexpr (!std::is_same_v<typename F::OmitRule, Always>) {
    if (value == field.omit) return;
  }
  out.emplace_back(std::string(field.key), to_value(value));
}

}  // namespace detail

// Reads a record from an object (by key, in any order; unknown keys are
// skipped) or from an array (by position). Faults are reported in the order
// they stand in the value; missing keys only after the whole object, in
// declaration order.
template <Record T>
std::expected<T, Error> read_record(const Value& v) {
  constexpr std::size_t n = detail::kFieldCount<T>;
  constexpr auto& keys = detail::kKeys<T>;
  constexpr auto& presence = detail::kPresence<T>;
  constexpr auto all = std::make_index_sequence<n>();
  T record{};
  std::optional<Error> error;
  if (const Object* object = v.as_object()) {
    std::array<bool, n> seen{};
    std::size_t next = 0;
    for (std::size_t m = 0; m < object->size(); ++m) {
      const auto& [key, member] = (*object)[m];
      const std::size_t i = detail::find_field<T>(key, next);
      if (i == n) continue;
      if (seen[i]) return std::unexpected(inside({keys[i], m}, duplicate_field(keys[i])));
      seen[i] = true;
      next = i + 1;
      if (!detail::read_field_at(i, member, record, error, all)) {
        return std::unexpected(inside({keys[i], m}, std::move(*error)));
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && presence[i] == Presence::kRequired) {
        return std::unexpected(missing_field(keys[i]));
      }
    }
    return record;
  }
  if (const Array* array = v.as_array()) {
    const std::size_t given = std::min(array->size(), n);
    for (std::size_t i = 0; i < given; ++i) {
      if (!detail::read_field_at(i, (*array)[i], record, error, all)) {
        return std::unexpected(inside({keys[i], i}, std::move(*error)));
      }
    }
    if (array->size() > n) {
      return std::unexpected(
          inside({.index = n}, invalid_length(array->size(), "fewer elements in array")));
    }
    for (std::size_t i = given; i < n; ++i) {
      if (presence[i] == Presence::kDefaulted) continue;
      // Named at the element the record needed, as fields with defaults may
      // stand between the array's end and this one.
      Error short_array = invalid_length(
          i, fmt::format("struct {} with {} element{}", T::kName, n, n == 1 ? "" : "s"));
      short_array.anchor = Error::Anchor::kEnd;
      return std::unexpected(std::move(short_array));
    }
    return record;
  }
  return std::unexpected(invalid_type(v, fmt::format("struct {}", T::kName)));
}

// Appends the record's members in declaration order, leaving out those whose
// table says so.
template <Record T>
void write_fields(const T& record, Object& out) {
  std::apply([&](const auto&... field) { (detail::write_field(field, record, out), ...); },
             T::kFields);
}

template <Record T>
Value write_record(const T& record) {
  Object out;
  out.reserve(detail::kFieldCount<T>);
  write_fields(record, out);
  return out;
}

template <Record T>
struct Reader<T> {
  static std::expected<T, Error> read(const Value& v) { return read_record<T>(v); }
};

template <Record T>
struct Writer<T> {
  static Value write(const T& record) { return write_record(record); }
};

// Request bodies: the record's members in ascending byte order of their keys,
// at every level.
template <class T>
Value to_body(const T& record) {
  return sorted_keys(to_value(record));
}

}  // namespace corvessa::base::json
