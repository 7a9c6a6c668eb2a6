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
#include "base/json/locate.h"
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

// Reading from text gives what reading the parsed value gives, and the error
// also carries the line and column of the fault.
template <class T>
std::expected<T, Error> read_text(std::string_view text) {
  auto value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto result = Reader<T>::read(*value);
  if (!result) locate(text, result.error());
  return result;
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
    for (std::size_t i = 0; i < array->size(); ++i) {
      auto item = Reader<T>::read((*array)[i]);
      if (!item) return std::unexpected(inside({.index = i}, std::move(item.error())));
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
  PathStep tag_step{.key = tag_key};
  if (const Array* array = v.as_array()) {
    if (array->empty()) return std::unexpected(missing_field(tag_key));
    tag = &array->front();
  } else if (const Object* object = v.as_object()) {
    for (std::size_t m = 0; m < object->size(); ++m) {
      if ((*object)[m].first != tag_key) continue;
      if (tag != nullptr) return std::unexpected(inside({tag_key, m}, duplicate_field(tag_key)));
      tag = &(*object)[m].second;
      tag_step.index = m;
    }
    if (tag == nullptr) return std::unexpected(missing_field(tag_key));
  } else {
    return std::unexpected(invalid_type(v, expected));
  }
  const std::string* name = tag->as_string();
  if (name == nullptr) {
    return std::unexpected(inside(tag_step, invalid_type(*tag, "variant identifier")));
  }
  std::size_t index = 0;
  while (index < variants.size() && variants[index] != *name) ++index;
  if (index == variants.size()) {
    return std::unexpected(inside(tag_step, unknown_variant(*name, variants)));
  }
  const Array* array = v.as_array();
  if (array == nullptr) return read_variant(index, v);
  auto result = read_variant(index, Value(Array(array->begin() + 1, array->end())));
  // The fields stood one place further on, after the tag.
  if (!result && !result.error().path.empty()) ++result.error().path.front().index;
  return result;
}

}  // namespace corvessa::base::json
