#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace corvessa::base::json {

// Specialise for an enumeration whose enumerators run 0..N-1 in declaration
// order:
//   template <> struct EnumTraits<Kind> {
//     static constexpr std::array<std::string_view, 2> names{"file", "folder"};
//     // optional: the value every unknown string reads as
//     static constexpr Kind catch_all = Kind::kUnknown;
//   };
template <class E>
struct EnumTraits;

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires {
  EnumTraits<E>::names;
};

template <class E>
concept JsonEnumWithCatchAll = JsonEnum<E> && requires {
  EnumTraits<E>::catch_all;
};

// A value outside the enumeration is a bug of the caller, not something to
// write under a made-up name.
template <JsonEnum E>
constexpr std::string_view enum_name(E e) {
  const auto i = static_cast<std::size_t>(e);
  const auto& names = EnumTraits<E>::names;
  assert(i < names.size());
  return i < names.size() ? names[i] : std::string_view();
}

// Exact, case-sensitive match of one of the enumeration's strings (the
// catch-all, if any, is not applied here; see `enum_or_catch_all`).
template <JsonEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumTraits<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// One of the strings, or the catch-all for any other text.
template <JsonEnumWithCatchAll E>
constexpr E enum_or_catch_all(std::string_view name) {
  return enum_from_name<E>(name).value_or(EnumTraits<E>::catch_all);
}

}  // namespace corvessa::base::json
