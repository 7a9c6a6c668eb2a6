#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json/enum.h"
#include "base/json/error.h"
#include "base/json/parse.h"
#include "base/json/value.h"

namespace corvessa::base::json {

// How a type reads from a parsed value. Records define
//   static std::expected<T, Error> from_json(const Value&);
// and the specialisations below cover the built-in types.
template <class T>
struct Reader {
  static std::expected<T, Error> read(const Value& v) { return T::from_json(v); }
};

template <class T>
std::expected<T, Error> read(const Value& v) {
  return Reader<T>::read(v);
}

// Reading from text gives what reading the parsed value gives.
template <class T>
std::expected<T, Error> read_text(std::string_view text) {
  auto value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return Reader<T>::read(*value);
}

template <>
struct Reader<bool> {
  static std::expected<bool, Error> read(const Value& v) {
    if (const bool* b = v.as_bool()) return *b;
    return std::unexpected(invalid_type(v, "a boolean"));
  }
};

template <>
struct Reader<std::string> {
  static std::expected<std::string, Error> read(const Value& v) {
    if (const std::string* s = v.as_string()) return *s;
    return std::unexpected(invalid_type(v, "a string"));
  }
};

namespace detail {
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  return "an integer";
}
}  // namespace detail

// Integers take only a JSON integer in range: "1.0", "1e3" and "42" fail.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct Reader<T> {
  static std::expected<T, Error> read(const Value& v) {
    constexpr std::string_view name = detail::integer_name<T>();
    if (const std::uint64_t* u = v.as_unsigned()) {
      if (*u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(*u);
      }
      return std::unexpected(invalid_value(v, name));
    }
    if (const std::int64_t* i = v.as_signed()) {
      if constexpr (std::is_signed_v<T>) {
        if (*i >= std::numeric_limits<T>::min()) return static_cast<T>(*i);
      }
      return std::unexpected(invalid_value(v, name));
    }
    return std::unexpected(invalid_type(v, name));
  }
};

template <>
struct Reader<double> {
  static std::expected<double, Error> read(const Value& v) {
    if (const double* d = v.as_float()) return *d;
    if (const std::uint64_t* u = v.as_unsigned()) return static_cast<double>(*u);
    if (const std::int64_t* i = v.as_signed()) return static_cast<double>(*i);
    return std::unexpected(invalid_type(v, "f64"));
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static std::expected<std::optional<T>, Error> read(const Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto inner = Reader<T>::read(v);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

// One failing element fails the whole list.
template <class T>
struct Reader<std::vector<T>> {
  static std::expected<std::vector<T>, Error> read(const Value& v) {
    const Array* array = v.as_array();
    if (array == nullptr) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (const Value& element : *array) {
      auto item = Reader<T>::read(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// An enumeration reads from its string, or from an object whose only key is
// that string and whose value is null.
template <JsonEnum E>
struct Reader<E> {
  static std::expected<E, Error> read(const Value& v) {
    const std::string* name = v.as_string();
    if (const Object* object = v.as_object();
        object != nullptr && object->size() == 1 && object->front().second.is_null()) {
      name = &object->front().first;
    }
    if (name == nullptr) return std::unexpected(invalid_type(v, "string or map"));
    if (auto e = enum_from_name<E>(*name)) return *e;
    if constexpr (JsonEnumWithCatchAll<E>) {
      return EnumTraits<E>::catch_all;
    } else {
      const auto& names = EnumTraits<E>::names;
      return std::unexpected(unknown_variant(*name, std::span(names.data(), names.size())));
    }
  }
};

// Reads a record whose variant is named by a tag. In an object the tag may
// stand anywhere among the members and must occur exactly once; the variant
// then reads its fields from the same object, where the tag is a key it does
// not know. In an array the tag is the first element and the variant's fields
// follow by position. `read_variant(index, fields)` reads the variant named
// `variants[index]`.
template <class F>
auto read_tagged(const Value& v, std::string_view tag_key,
                 std::span<const std::string_view> variants, std::string_view expected,
                 F&& read_variant) -> std::invoke_result_t<F, std::size_t, const Value&> {
  const Value* tag = nullptr;
  const Value* fields = &v;
  Value after_tag;
  if (const Array* array = v.as_array()) {
    if (array->empty()) return std::unexpected(missing_field(tag_key));
    tag = &array->front();
    after_tag = Array(array->begin() + 1, array->end());
    fields = &after_tag;
  } else if (const Object* object = v.as_object()) {
    for (const auto& [key, member] : *object) {
      if (key != tag_key) continue;
      if (tag != nullptr) return std::unexpected(duplicate_field(tag_key));
      tag = &member;
    }
    if (tag == nullptr) return std::unexpected(missing_field(tag_key));
  } else {
    return std::unexpected(invalid_type(v, expected));
  }
  const std::string* name = tag->as_string();
  if (name == nullptr) return std::unexpected(invalid_type(*tag, "variant identifier"));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == *name) return read_variant(i, *fields);
  }
  return std::unexpected(unknown_variant(*name, variants));
}

// Reads the fields of one record from an object (by key, in any order) or
// from an array (by position, in declaration order). The first failure is
// kept and every later field read answers a default value; `finish` then
// gives the record or that failure, never a partial record.
//
//   RecordReader r(v, "Entry", kEntryKeys);
//   Entry e{.id = r.required<NodeId>("id"), ...};
//   return r.finish(std::move(e));
class RecordReader {
 public:
  RecordReader(const Value& value, std::string_view record, std::span<const std::string_view> keys);

  bool ok() const { return !error_.has_value(); }

  // The key must be present (in the array form: its element must exist).
  template <class T>
  T required(std::string_view key) {
    return read_slot<T>(slot(key, Presence::kRequired));
  }

  // Absent or null gives nothing; the array form still needs its element.
  template <class T>
  std::optional<T> optional(std::string_view key) {
    return read_slot<std::optional<T>>(slot(key, Presence::kOptional));
  }

  // Absent gives `fallback` (also when the array ends before the field); a
  // present value reads strictly, so null fails unless T is optional.
  template <class T>
  T or_default(std::string_view key, T fallback) {
    const Value* v = slot(key, Presence::kDefaulted);
    return v == nullptr ? std::move(fallback) : read_slot<T>(v);
  }

  // A tolerant field: `tolerant` maps whatever value is present and never
  // fails; an absent key gives `absent`.
  template <class F, class R = std::invoke_result_t<F, const Value&>>
  R tolerant(std::string_view key, F&& tolerant_read, R absent) {
    const Value* v = slot(key, Presence::kDefaulted);
    return v == nullptr ? std::move(absent) : tolerant_read(*v);
  }

  // A tolerant field whose key must be present all the same.
  template <class F, class R = std::invoke_result_t<F, const Value&>>
  R tolerant_required(std::string_view key, F&& tolerant_read) {
    const Value* v = slot(key, Presence::kRequired);
    return v == nullptr ? R{} : tolerant_read(*v);
  }

  // The raw value of a field whose reading the record does itself; null when
  // absent. The array form needs the element unless `may_be_left_off`.
  const Value* raw(std::string_view key, bool may_be_left_off);

  // Records a failure found by the record's own checks (the first one wins).
  void fail(Error error);

  template <class T>
  std::expected<T, Error> finish(T record) {
    if (error_) return std::unexpected(std::move(*error_));
    return record;
  }

 private:
  enum class Presence { kRequired, kOptional, kDefaulted };

  const Value* slot(std::string_view key, Presence presence);

  template <class T>
  T read_slot(const Value* v) {
    if (v == nullptr) return T{};
    auto result = Reader<T>::read(*v);
    if (!result) {
      fail(std::move(result.error()));
      return T{};
    }
    return std::move(*result);
  }

  std::string_view record_;
  std::span<const std::string_view> keys_;
  std::vector<const Value*> slots_;
  bool positional_ = false;
  std::optional<Error> error_;
};

}  // namespace corvessa::base::json
