#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/json/value.h"

namespace corvessa::platform {

// Why a name or path cannot exist on the local disk. Its JSON goes to the UI
// inside engine events: {"code": ..., then the variant's fields}.
class NameIssue {
 public:
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct DotName {
    friend bool operator==(const DotName&, const DotName&) = default;
  };
  struct ForbiddenChar {
    char32_t ch;
    friend bool operator==(const ForbiddenChar&, const ForbiddenChar&) = default;
  };
  struct ControlChar {
    friend bool operator==(const ControlChar&, const ControlChar&) = default;
  };
  struct ReservedName {
    friend bool operator==(const ReservedName&, const ReservedName&) = default;
  };
  struct TrailingDotOrSpace {
    friend bool operator==(const TrailingDotOrSpace&, const TrailingDotOrSpace&) = default;
  };
  struct NameTooLong {
    std::uint64_t len;
    std::uint64_t max;
    friend bool operator==(const NameTooLong&, const NameTooLong&) = default;
  };
  struct PathTooLong {
    std::uint64_t len;
    std::uint64_t max;
    friend bool operator==(const PathTooLong&, const PathTooLong&) = default;
  };
  // Made by the engine when two names share a key, never by the rules.
  struct Collision {
    std::string other;
    friend bool operator==(const Collision&, const Collision&) = default;
  };

  using Variant = std::variant<Empty, DotName, ForbiddenChar, ControlChar, ReservedName,
                               TrailingDotOrSpace, NameTooLong, PathTooLong, Collision>;

  template <class T>
  requires std::is_constructible_v<Variant, T> NameIssue(T issue) : variant_(std::move(issue)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  // "empty", "dot_name", ...
  std::string_view code() const;
  base::json::Value to_json() const;

  friend bool operator==(const NameIssue&, const NameIssue&) = default;

 private:
  Variant variant_;
};

// Debug form: the variant's name, then its fields.
std::ostream& operator<<(std::ostream& out, const NameIssue& issue);

}  // namespace corvessa::platform
