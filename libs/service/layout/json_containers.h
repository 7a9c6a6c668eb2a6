#pragma once

#include <expected>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.h"

// The layout files keep id sets and id maps; in JSON they are arrays and
// objects whose order is the byte order of the ids.
namespace corvessa::base::json {

// Any array, in any order; repeated values collapse into one.
template <class T>
struct Reader<std::set<T>> {
  static std::expected<std::set<T>, Error> read(const Value& v) {
    auto items = Reader<std::vector<T>>::read(v);
    if (!items) return std::unexpected(std::move(items.error()));
    return std::set<T>(std::make_move_iterator(items->begin()),
                       std::make_move_iterator(items->end()));
  }
};

template <class T>
struct Writer<std::set<T>> {
  static Value write(const std::set<T>& items) {
    Array out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(to_value(item));
    return out;
  }
};

// An object; of a key given twice the later value is kept.
template <class T>
struct Reader<std::map<std::string, T>> {
  static std::expected<std::map<std::string, T>, Error> read(const Value& v) {
    const Object* object = v.as_object();
    if (object == nullptr) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (std::size_t m = 0; m < object->size(); ++m) {
      const auto& [key, member] = (*object)[m];
      auto item = Reader<T>::read(member);
      if (!item) return std::unexpected(inside({key, m}, std::move(item.error())));
      out.insert_or_assign(key, std::move(*item));
    }
    return out;
  }
};

template <class T>
struct Writer<std::map<std::string, T>> {
  static Value write(const std::map<std::string, T>& items) {
    Object out;
    out.reserve(items.size());
    for (const auto& [key, item] : items) out.emplace_back(key, to_value(item));
    return out;
  }
};

}  // namespace corvessa::base::json
