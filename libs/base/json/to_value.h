#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/enum.h"
#include "base/json/value.h"

namespace corvessa::base::json {

// How a type becomes a value. Records declare their fields (record.h), other
// types define `Value to_json() const`; the specialisations below cover the
// built-in types.
template <class T>
struct Writer {
  static Value write(const T& t) { return t.to_json(); }
};

template <class T>
Value to_value(const T& t) {
  return Writer<T>::write(t);
}

template <class T>
requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) struct Writer<T> {
  static Value write(const T& t) { return Value(t); }
};

template <JsonEnum E>
struct Writer<E> {
  static Value write(E e) { return Value(enum_name(e)); }
};

// An absent optional is written as null.
template <class T>
struct Writer<std::optional<T>> {
  static Value write(const std::optional<T>& t) { return t ? to_value(*t) : Value(); }
};

template <class T>
struct Writer<std::vector<T>> {
  static Value write(const std::vector<T>& items) {
    Array out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(to_value(item));
    return out;
  }
};

}  // namespace corvessa::base::json
