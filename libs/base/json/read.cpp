/*
 * Matches a JSON object or array against a record's list of keys, then hands out each field's
 * value by key. The constructor fills one slot per key, by name or by position, with pointers into
 * the given value, which must outlive their use. The first fault is kept, and after it each lookup
 * returns null.
 */
#include "base/json/read.h"

namespace corvessa::base::json {

RecordReader::RecordReader(const Value& value, std::string_view record,
                           std::span<const std::string_view> keys)
    : record_(record), keys_(keys), slots_(keys.size(), nullptr) {
  if (const Object* object = value.as_object()) {
    for (const auto& [name, member] : *object) {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        // Names outside the list match no slot and are skipped, even when repeated.
        if (keys_[i] != name) continue;
        if (slots_[i] != nullptr) {
          fail(duplicate_field(name));
          return;
        }
        slots_[i] = &member;
      }
    }
  } else if (const Array* array = value.as_array()) {
    positional_ = true;
    if (array->size() > keys_.size()) {
      fail(invalid_length(array->size(), "fewer elements in array"));
      return;
    }
    for (std::size_t i = 0; i < array->size(); ++i) slots_[i] = &(*array)[i];
  } else {
    fail(invalid_type(value, fmt::format("struct {}", record_)));
  }
}

void RecordReader::fail(Error error) {
  if (!error_) error_ = std::move(error);
}

const Value* RecordReader::raw(std::string_view key, bool may_be_left_off) {
  // In an object both choices let the key be missing; they differ only when an array ends before
  // the field.
  return slot(key, may_be_left_off ? Presence::kDefaulted : Presence::kOptional);
}

const Value* RecordReader::slot(std::string_view key, Presence presence) {
  if (error_) return nullptr;
  std::size_t index = 0;
  while (index < keys_.size() && keys_[index] != key) ++index;
  if (index == keys_.size()) {
    fail(custom(fmt::format("record {} has no field `{}`", record_, key)));
    return nullptr;
  }
  const Value* v = slots_[index];
  if (v != nullptr || presence == Presence::kDefaulted) return v;
  if (positional_) {
    // With three keys and a one-element array, asking for the third reports length 2, not 1.
    const std::size_t n = keys_.size();
    // Named at the element the record needed, as fields with defaults may
    // stand between the array's end and this one.
    fail(invalid_length(index,
                        fmt::format("struct {} with {} element{}", record_, n, n == 1 ? "" : "s")));
  } else if (presence == Presence::kRequired) {
    fail(missing_field(key));
  }
  return nullptr;
}

}  // namespace corvessa::base::json
